// The server's life and its answers to the hub: start, listen, the policy loaded, a
// peer's record, the list queries' replies, the shutdown.
#include "ServerCore.h"

#include "Connection.h"
#include "TransportLog.h"
#include "TransportSettings.h"

#include <asio/post.hpp>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ksu {

// A std::thread destroyed while joinable terminates the process, so the transport thread has to be
// joined before the members go.
CServerCore::~CServerCore() { Shutdown(); }

int CServerCore::Init(const IpcServerInitParam* pParam)
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (m_pListener) {
        TransportLog("ksuIpc: init refused: the server is listening");
        return EBUSY;
    }
    // Read into a local first: a refused record leaves the configuration of an earlier Init as it
    // was.
    ServerConfig config;
    if (!ReadServerRecord(pParam, config)) {
        TransportLog("ksuIpc: init refused: no start record, or one of another size");
        return EINVAL;
    }
    m_config = config;
    m_bInitialised = true;
    return 0;
}

int CServerCore::Listen(const char* pszName)
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    // Must exist before the attempt, because the reason kept is the text logged during it. A
    // success clears the reason of an earlier failure.
    CLastLogLine lastLine;
    const int nError = ListenLocked(pszName);
    m_strListenFailure = nError == 0 ? std::string() : lastLine.Text();
    return nError;
}

int CServerCore::ListenLocked(const char* pszName)
{
    if (m_pListener) {
        TransportLog("ksuIpc: listen refused: the server is listening already");
        return EALREADY;
    }
    if (!m_bInitialised || pszName == nullptr || *pszName == '\0') {
        TransportLog("ksuIpc: listen refused: %s", m_bInitialised ? "no endpoint name" : "not initialised");
        return EINVAL;
    }
    const TransportSettings settings = ReadTransportSettings();
    // No connection is open, so the transport thread does not run.
    m_book.SetLimits(PeerLimitsOf(settings));
    const ConnectionContext context{m_io, m_registry, m_book, m_writers, m_policy, m_pfnQuery, m_config, settings};
    std::unique_ptr<IListener> pListener = CreateListener(context);
    const int nError = pListener->Listen(pszName);
    // The listener is still local here, so a failed attempt leaves m_pListener null and Listen can
    // be called again.
    if (nError != 0) {
        return nError;
    }
    TransportLog("ksuIpc: listening at %s, low-QPS mode %s", pListener->Address().c_str(),
                 m_config.bLowQps ? "on" : "off");
    m_pListener = std::move(pListener);
    // After an earlier run() ended for lack of work, the io_context counts as stopped and a new
    // run() would return at once. Accepting starts before the thread for a like reason: run()
    // needs pending work from its beginning. The writers are up before any connection can queue
    // something.
    m_io.restart();
    m_writers.Start();
    m_pListener->StartAccepting();
    m_thread = std::thread([this] { m_io.run(); });
    return 0;
}

std::string CServerCore::ListenFailure()
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    return m_strListenFailure;
}

int CServerCore::GetPeerInfo(void* pConnId, IpcPeerInfo* pInfo) const
{
    // Filled locally, so the caller's record stays untouched when the connection is not found.
    IpcPeerInfo info{};
    if (pInfo == nullptr || !m_registry.GetPeer(CConnectionRegistry::HandleToId(pConnId), info)) {
        return -1;
    }
    *pInfo = info;
    return 0;
}

int CServerCore::LoadPolicy(const char* pszPath, char* pszError, int nErrorLen)
{
    std::string strError;
    if (pszPath != nullptr && m_policy.Load(pszPath, strError)) {
        TransportLog("ksuIpc: the policy of %s is in force", pszPath);
        return 0;
    }
    if (pszPath == nullptr) {
        strError = "no policy file named";
    }
    // snprintf cuts the text to the buffer and terminates it. The caller learns of the failure
    // from -1 even when it passes no buffer.
    if (pszError != nullptr && nErrorLen > 0) {
        std::snprintf(pszError, static_cast<size_t>(nErrorLen), "%s", strError.c_str());
    }
    return -1;
}

SendResult CServerCore::SendQueryReply(void* pConnId, const char* pData, int nLen)
{
    if (nLen < 0 || (nLen > 0 && pData == nullptr)) {
        return nLen < 0 ? SendResult::TooLarge : SendResult::NoData;
    }
    // The shared_ptr keeps the connection object alive through the call, even if the transport
    // thread drops it from the registry meanwhile.
    const std::shared_ptr<CConnection> pConnection = m_registry.Find(CConnectionRegistry::HandleToId(pConnId));
    if (!pConnection) {
        return SendResult::NotConnected;
    }
    return pConnection->SendListAnswer(IPC_LIST_OK, std::string(nLen == 0 ? "" : pData, static_cast<size_t>(nLen)));
}

void CServerCore::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    ShutdownLocked();
}

void CServerCore::Free()
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    ShutdownLocked();
    m_config = ServerConfig();
    m_bInitialised = false;
}

// Closing on the transport thread means no callback of it runs past this point;
// once every socket and timer is closed the thread runs out of work and ends.
void CServerCore::ShutdownLocked()
{
    // A server that is not listening has nothing to stop, which lets Shutdown, Free and the
    // destructor follow one another in any order.
    if (!m_pListener) {
        return;
    }
    asio::post(m_io, [this] {
        m_pListener->Close();
        for (const std::shared_ptr<CConnection>& pConnection : m_registry.TakeAll()) {
            pConnection->CloseForShutdown();
        }
    });
    // The posted handler uses m_pListener, so the listener may be released only after this join.
    // The join also means that a callback on the transport thread must not call Shutdown or Free:
    // it would wait for itself.
    m_thread.join();
    m_writers.Stop();
    m_pListener->RemoveEndpoint();
    m_pListener.reset();
    TransportLog("ksuIpc: server shut down");
}

}  // namespace ksu
