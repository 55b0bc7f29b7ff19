// A connection's life, from its start to its close, and the answers to what its
// protocol asks of it.
#include "Connection.h"

#include "norvaProtocol/FrameCodec.h"
#include "TransportCounters.h"
#include "TransportLog.h"
#include "ksuIpc/TransportClient.h"

#include <chrono>

namespace ksu {

CConnection::CConnection(const ConnectionContext& context, uint64_t nId)
    : m_io(context.io), m_nId(nId), m_policy(context.policy), m_pfnQuery(context.pfnQuery),
      m_registry(context.registry), m_book(context.book), m_writers(context.writers),
      m_strWelcome(BuildWelcome(context.config.strVersion, context.settings.nMaxPayload)),
      m_nMaxPayload(context.settings.nMaxPayload), m_nHelloTimeoutMs(context.settings.nHelloTimeoutMs),
      m_protocol(context.config.callbacks, CConnectionRegistry::IdToHandle(nId),
                 ProtocolLimits{context.settings.nMaxPayload, context.settings.nMaxName}, *this),
      m_helloTimer(context.io)
{}

CConnection::~CConnection() = default;

// Needs a shared_ptr to own the connection already, because shared_from_this throws otherwise; so
// it cannot run from the constructor.
void CConnection::Start()
{
    m_helloTimer.expires_after(std::chrono::milliseconds(m_nHelloTimeoutMs));
    m_helloTimer.async_wait([pSelf = shared_from_this()](const asio::error_code& ec) {
        // Cancelling the timer does not recall a handler that is already queued with success, so
        // m_bFinished is checked as well as ec.
        if (ec || pSelf->m_bFinished) {
            return;
        }
        const ProtocolError error = pSelf->m_protocol.HelloDeadlinePassed();
        if (error != ProtocolError::None) {
            pSelf->CloseForError(error);
        }
    });
    StartReading();
}

void CConnection::FillTraffic(IpcPeerInfo& info)
{
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        // A frame that a sender writes straight from its own bytes never enters the queue, so
        // m_nDirectBytes is added to count it too.
        info.nQueuedBytes = m_sendQueue.Bytes() + m_nDirectBytes;
    }
    info.nSent = m_nSent.load(std::memory_order_relaxed);
    info.nRefused = m_nRefused.load(std::memory_order_relaxed);
    info.nWithheld = m_nWithheld.load(std::memory_order_relaxed);
}

bool CConnection::AdmitsName(const std::string& strName)
{
    if (m_policy.MayTakeName(*m_pPolicyPeer, strName)) {
        return true;
    }
    // Every refusal is counted, but only those IsLogLineDue picks are logged; the line carries the
    // total so that the skipped ones still show.
    const uint64_t nTotal = CountTransportEvent("ipc_name_refused");
    if (IsLogLineDue(nTotal)) {
        TransportLog("ksuIpc: refused the name \"%s\" to %s (pid %u): the policy does not allow it (%llu refused)",
                     strName.c_str(), m_peer.szUser, static_cast<unsigned>(m_peer.nPid),
                     static_cast<unsigned long long>(nTotal));
    }
    return false;
}

void CConnection::OnQuery(const char* pArg, size_t nLen)
{
    if (!m_policy.MayIntrospect(*m_pPolicyPeer)) {
        const uint64_t nTotal = CountTransportEvent("ipc_introspect_refused");
        if (IsLogLineDue(nTotal)) {
            TransportLog("ksuIpc: refused a list query of %s (pid %u): the policy does not allow it (%llu refused)",
                         m_peer.szUser, static_cast<unsigned>(m_peer.nPid), static_cast<unsigned long long>(nTotal));
        }
        SendListAnswer(IPC_LIST_REFUSED, "the hub's policy does not let this user list its clients");
        return;
    }
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // it in between.
    const PFN_IpcQuery pfnQuery = m_pfnQuery.load();
    if (pfnQuery == nullptr) {
        SendListAnswer(IPC_LIST_REFUSED, "this hub answers no list queries");
        return;
    }
    pfnQuery(CConnectionRegistry::IdToHandle(m_nId), pArg, static_cast<int>(nLen));
}

void CConnection::CloseForShutdown() { Finish(false, nullptr); }

void CConnection::CloseAsOldestPending(bool bLog)
{
    Finish(true, bLog ? "no HELLO yet, and more than NORVA_IPC_MAX_PENDING connections wait for theirs" : nullptr);
}

// Counted before the callback runs: the core may give the bytes back at once.
bool CConnection::HandingOver(size_t nLen) { return !m_book.HandOver(m_nId, nLen); }

// The closes for a shutdown and for the oldest pending connection both end here, and m_bFinished
// turns a repeated close into a no-op. A null pszWhy closes without a log line.
void CConnection::Finish(bool bNotify, const char* pszWhy)
{
    if (m_bFinished) {
        return;
    }
    m_bFinished = true;
    // Logged before the peer can see the close.
    if (pszWhy != nullptr) {
        TransportLog("ksuIpc: connection %llu closed: %s", static_cast<unsigned long long>(m_nId), pszWhy);
    }
    m_helloTimer.cancel();
    {
        std::unique_lock<std::mutex> lock(m_sendMutex);
        const bool bWriteRuns = m_state == SendState::Writing || m_state == SendState::WritingWoken;
        // A running write has released the lock and still uses the stream. Writing therefore
        // becomes Closing, and the wait below lasts until the state is Closed; from Idle the state
        // is Closed at once and the wait returns immediately.
        m_state = bWriteRuns ? SendState::Closing : SendState::Closed;
        m_writeDone.wait(lock, [this] { return m_state == SendState::Closed; });
        m_sendQueue.Clear();
        // The queue is empty by now, so this takes the connection's remaining bytes out of the
        // server's outgoing total.
        SyncOutgoingLocked();
        CloseStream();
    }
    // Members are still used after the removal, so the caller must keep the connection alive until
    // this returns.
    m_registry.Remove(m_nId);
    // Closing this connection in the book can lift the pause of others; their reading is resumed
    // through a post, not from inside this close.
    PostResumeReading(m_io, m_registry, m_book.CloseConnection(m_nId));
    // Comes last, so the protocol learns of the close once the stream is closed and the id is no
    // longer registered.
    m_protocol.Closed(bNotify);
}

}  // namespace ksu
