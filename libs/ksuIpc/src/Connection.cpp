#include "Connection.h"

#include "FrameCodec.h"
#include "TransportLog.h"
#include "ksuIpc/IpcClient.h"

#include <asio/post.hpp>

#include <chrono>

namespace ksu {

namespace {

// A frame that comes this soon after the last write is queued for the transport
// thread: it is part of a burst, and the frames that follow it go with it in one
// write. Well below a round trip between two processes, well above the time a
// host takes to make its next send.
constexpr std::chrono::microseconds kBurstGap(2);

}  // namespace

CConnection::CConnection(const ConnectionContext& context, uint64_t nId)
    : m_io(context.io),
      m_nId(nId),
      m_registry(context.registry),
      m_strVersion(context.config.strVersion),
      m_nMaxPayload(context.settings.nMaxPayload),
      m_nMaxOutgoing(context.settings.nMaxOutgoing),
      m_nHelloTimeoutMs(context.settings.nHelloTimeoutMs),
      m_protocol(context.config.callbacks, CConnectionRegistry::IdToHandle(nId),
                 context.settings.nMaxPayload, *this),
      m_helloTimer(context.io) {}

CConnection::~CConnection() = default;

void CConnection::Start() {
    m_helloTimer.expires_after(std::chrono::milliseconds(m_nHelloTimeoutMs));
    m_helloTimer.async_wait([pSelf = shared_from_this()](const asio::error_code& ec) {
        if (ec || pSelf->m_bFinished) {
            return;
        }
        const ProtocolError error = pSelf->m_protocol.HelloDeadlinePassed();
        if (error != ProtocolError::None) {
            pSelf->Finish(true, DescribeProtocolError(error));
        }
    });
    StartReading();
}

SendResult CConnection::Send(const char* pData, size_t nLen) {
    if (nLen > m_nMaxPayload) {
        return SendResult::TooLarge;
    }
    const size_t nFrame = kFrameHeaderSize + nLen;
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (m_bClosed) {
        return SendResult::NotConnected;
    }
    if (nFrame > m_nMaxOutgoing || m_sendQueue.Bytes() > m_nMaxOutgoing - nFrame) {
        return SendResult::NoBuffers;
    }
    m_sendQueue.Push(IPC_FRAME_MESSAGE, pData, nLen);
    // Queued bytes always have a writer coming: a write running, the wait for the
    // stream, a posted flush or WELCOME.
    if (!CanWriteLocked()) {
        return SendResult::Ok;
    }
    if (std::chrono::steady_clock::now() - m_lastWrite < kBurstGap) {
        PostFlushLocked();
        return SendResult::Ok;
    }
    WriteLocked(lock);
    return m_bClosed ? SendResult::NotConnected : SendResult::Ok;
}

void CConnection::CloseForShutdown() {
    Finish(false, nullptr);
}

bool CConnection::OnReadDone(const asio::error_code& ec, bool bPeerGone, const char* pData, size_t nRead) {
    if (m_bFinished) {
        return false;
    }
    if (bPeerGone) {
        Finish(true, nullptr);
    } else if (ec) {
        const std::string strWhy = "read failed: " + ec.message();
        Finish(true, strWhy.c_str());
    } else {
        const ProtocolError error = m_protocol.Feed(pData, nRead);
        if (error != ProtocolError::None) {
            Finish(true, DescribeProtocolError(error));
        }
    }
    return !m_bFinished;
}

void CConnection::OnWritable() {
    std::unique_lock<std::mutex> lock(m_sendMutex);
    m_bAwaitWritable = false;
    m_bWritable = true;
    if (CanWriteLocked()) {
        WriteLocked(lock);
    }
}

void CConnection::SendWelcome() {
    m_helloTimer.cancel();
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (m_bClosed) {
        return;
    }
    m_sendQueue.PushFront(IPC_FRAME_WELCOME, m_strVersion.data(), m_strVersion.size());
    m_bHoldSends = false;
    WriteLocked(lock);
}

bool CConnection::CanWriteLocked() const {
    return !m_bClosed && !m_bHoldSends && !m_bWriting && !m_bAwaitWritable && !m_bFlushPosted &&
           !m_sendQueue.Empty();
}

// Whoever writes holds m_bWriting, so the front stays put and the stream open;
// frames queued meanwhile go behind it.
void CConnection::WriteLocked(std::unique_lock<std::mutex>& lock) {
    const SendSlice front = m_sendQueue.Front();
    m_bWriting = true;
    m_bWritable = false;
    lock.unlock();
    const WriteResult result = WriteSome(&front, 1);
    lock.lock();
    m_bWriting = false;
    m_lastWrite = std::chrono::steady_clock::now();
    if (m_bClosed) {
        m_writeDone.notify_all();
        return;
    }
    if (result.bBroken) {
        BreakLocked();
        return;
    }
    m_sendQueue.Consume(result.nWritten);
    if (result.nWritten < front.nLen && !m_bWritable) {
        m_bAwaitWritable = true;
        AwaitWritable();
    } else if (!m_sendQueue.Empty()) {
        PostFlushLocked();
    }
}

// One write per turn of the transport thread, so a busy connection leaves room
// for the others.
void CConnection::PostFlushLocked() {
    if (m_bFlushPosted) {
        return;
    }
    m_bFlushPosted = true;
    asio::post(m_io, [pSelf = shared_from_this()] { pSelf->OnFlushDue(); });
}

void CConnection::OnFlushDue() {
    std::unique_lock<std::mutex> lock(m_sendMutex);
    m_bFlushPosted = false;
    if (CanWriteLocked()) {
        WriteLocked(lock);
    }
}

void CConnection::BreakLocked() {
    m_bClosed = true;
    m_sendQueue.Clear();
    asio::post(m_io, [pSelf = shared_from_this()] { pSelf->Finish(true, "write failed"); });
}

void CConnection::Finish(bool bNotify, const char* pszWhy) {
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
        m_bClosed = true;
        m_writeDone.wait(lock, [this] { return !m_bWriting; });
        m_sendQueue.Clear();
        CloseStream();
    }
    m_registry.Remove(m_nId);
    m_protocol.Closed(bNotify);
}

}  // namespace ksu
