// The endpoint on Windows: instances of one named pipe, always one of them
// waiting for the next client, with the peer's user checked at connect.
#include "Listener.h"

#include "ConnectionStart.h"
#include "Handle.h"
#include "PeerInfo.h"
#include "PeerPolicy.h"
#include "PipeConnection.h"
#include "PipeEndpoint.h"
#include "PipePeer.h"
#include "PipeSecurity.h"
#include "Sid.h"
#include "TransportLog.h"
#include "Win32Error.h"
#include "ksuIpc/TransportClient.h"

#include <asio/steady_timer.hpp>
#include <asio/windows/overlapped_ptr.hpp>
#include <asio/windows/stream_handle.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace ksu {

namespace {

// After a failed accept, or no next instance (such as out of handles), wait before the next try.
constexpr std::chrono::milliseconds kAcceptRetryDelay(100);

// The peer's user and the groups of its token as the policy's rules name them.
PolicyPeer ReadPolicyPeer(const IpcPeerInfo& peer, const std::string& strServerSid)
{
    PolicyPeer policyPeer;
    policyPeer.bOwnUser = peer.szUser == "SID " + strServerSid;
    policyPeer.vecPrincipal.push_back(peer.szUser);
    for (const std::string& strSid : ProcessGroupSids(peer.nPid)) {
        policyPeer.vecPrincipal.push_back("SID " + strSid);
    }
    return policyPeer;
}

class CPipeListener final : public IListener {
public:
    explicit CPipeListener(const ConnectionContext& context)
        : m_context(context), m_pending(context.io), m_retryTimer(context.io)
    {}

    int Listen(const std::string& strName) override;
    std::string Address() const override { return m_strAddress; }
    void StartAccepting() override;
    void Close() override;
    // The system removes the pipe with its last handle.
    void RemoveEndpoint() override {}

private:
    HANDLE CreateInstance(bool bFirst);
    int OpenFirstInstance();
    bool OpenNextInstance();
    bool AdoptInstance(CHandle& instance, const char* pszFailure);
    void AwaitClient();
    void RetryLater();
    void OnClient(const asio::error_code& ec);
    // peer: who it is, keyed by its user as the connection limits count it.
    bool IsAdmitted(HANDLE hPipe, IpcPeerInfo& peer);

    ConnectionContext m_context;
    asio::windows::stream_handle m_pending;  // the instance the next client connects to
    asio::steady_timer m_retryTimer;
    std::string m_strAddress;
    std::string m_strServerSid;
    std::vector<std::string> m_vecAllowedSid;
    CPipeSecurity m_security;
    bool m_bClosed = false;
};

int CPipeListener::Listen(const std::string& strName)
{
    if (!IsPipeName(strName)) {
        TransportLog("ksuIpc: listen refused: an endpoint name is a pipe name, without '\\' or '/'");
        return EINVAL;
    }
    m_strAddress = IpcEndpointAddress(strName);
    m_strServerSid = CurrentUserSid();
    m_vecAllowedSid = ParseAllowedSids(std::getenv("NORVA_IPC_ALLOW_SIDS"));
    if (m_strServerSid.empty() || !m_security.Build(m_strServerSid, m_vecAllowedSid)) {
        const DWORD nError = ::GetLastError();
        TransportLog("ksuIpc: cannot listen at %s: cannot set up the pipe's access rules: %s", m_strAddress.c_str(),
                     DescribeWin32Error(nError).c_str());
        return Win32ErrorToErrno(nError);
    }
    return OpenFirstInstance();
}

HANDLE CPipeListener::CreateInstance(bool bFirst)
{
    const DWORD nOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (bFirst ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD nPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    return ::CreateNamedPipeA(m_strAddress.c_str(), nOpenMode, nPipeMode, PIPE_UNLIMITED_INSTANCES, kPipeBufferSize,
                              kPipeBufferSize, 0, m_security.Attributes());
}

// The first instance claims the name. Where the system does not enforce that
// (wine), an instance count above one shows another server all the same.
int CPipeListener::OpenFirstInstance()
{
    CHandle instance(CreateInstance(true));
    if (!instance.Valid()) {
        const DWORD nError = ::GetLastError();
        if (nError == ERROR_ACCESS_DENIED || nError == ERROR_PIPE_BUSY) {
            TransportLog("ksuIpc: another server holds %s; not listening", m_strAddress.c_str());
            return EADDRINUSE;
        }
        TransportLog("ksuIpc: cannot listen at %s: %s", m_strAddress.c_str(), DescribeWin32Error(nError).c_str());
        return Win32ErrorToErrno(nError);
    }
    DWORD nInstances = 0;
    if (::GetNamedPipeHandleStateA(instance.Get(), nullptr, &nInstances, nullptr, nullptr, nullptr, 0) &&
        nInstances > 1) {
        TransportLog("ksuIpc: another server holds %s; not listening", m_strAddress.c_str());
        return EADDRINUSE;
    }
    return AdoptInstance(instance, "cannot listen at") ? 0 : EIO;
}

bool CPipeListener::OpenNextInstance()
{
    CHandle instance(CreateInstance(false));
    if (!instance.Valid()) {
        TransportLog("ksuIpc: cannot open the next instance of %s: %s", m_strAddress.c_str(),
                     DescribeWin32Error(::GetLastError()).c_str());
        return false;
    }
    return AdoptInstance(instance, "cannot open the next instance of");
}

// The instance joins the transport's completion port as the one clients connect to.
bool CPipeListener::AdoptInstance(CHandle& instance, const char* pszFailure)
{
    asio::error_code ec;
    m_pending.assign(instance.Get(), ec);
    if (ec) {
        TransportLog("ksuIpc: %s %s: %s", pszFailure, m_strAddress.c_str(), ec.message().c_str());
        return false;
    }
    instance.Release();
    return true;
}

void CPipeListener::StartAccepting() { AwaitClient(); }

void CPipeListener::AwaitClient()
{
    asio::windows::overlapped_ptr op(m_context.io, [this](const asio::error_code& ec, size_t) { OnClient(ec); });
    const BOOL bOk = ::ConnectNamedPipe(m_pending.native_handle(), op.get());
    const DWORD nError = ::GetLastError();
    if (!bOk && nError == ERROR_PIPE_CONNECTED) {
        // The client came before the call: the system queues no completion.
        op.complete(asio::error_code(), 0);
    } else if (!bOk && nError != ERROR_IO_PENDING) {
        op.complete(asio::error_code(static_cast<int>(nError), asio::system_category()), 0);
    } else {
        op.release();
    }
}

void CPipeListener::RetryLater()
{
    m_retryTimer.expires_after(kAcceptRetryDelay);
    m_retryTimer.async_wait([this](const asio::error_code& ec) {
        if (!ec && !m_bClosed && OpenNextInstance()) {
            AwaitClient();
        } else if (!ec && !m_bClosed) {
            RetryLater();
        }
    });
}

// The next instance opens before the client is looked at, so the name stays
// claimed and the next client need not wait.
void CPipeListener::OnClient(const asio::error_code& ec)
{
    if (m_bClosed) {
        return;
    }
    asio::windows::stream_handle connected(std::move(m_pending));
    // ERROR_NO_DATA: the client left before it was seen. Any other failure may
    // repeat at once, so the next instance waits a little.
    if (ec && ec.value() != ERROR_NO_DATA) {
        TransportLog("ksuIpc: accept failed: %s", ec.message().c_str());
        RetryLater();
        return;
    }
    const bool bNext = OpenNextInstance();
    IpcPeerInfo peer{};
    if (!ec && IsAdmitted(connected.native_handle(), peer) && m_context.book.AdmitConnection(peer.szUser)) {
        auto pConnection =
            std::make_shared<CPipeConnection>(m_context, CConnectionRegistry::NextId(), std::move(connected));
        pConnection->SetPolicyPeer(ReadPolicyPeer(peer, m_strServerSid));
        StartConnection(m_context, pConnection, peer);
    }
    if (bNext) {
        AwaitClient();
    } else {
        RetryLater();
    }
}

bool CPipeListener::IsAdmitted(HANDLE hPipe, IpcPeerInfo& peer)
{
    constexpr const char* kWho = "a peer";
    PipePeer pipePeer;
    if (!ReadPipePeer(hPipe, pipePeer)) {
        LogUnreadablePeer(kWho, pipePeer);
        return false;
    }
    if (!IsSidAdmitted(pipePeer.strSid, m_strServerSid, m_vecAllowedSid)) {
        LogRefusedUser(kWho, pipePeer);
        return false;
    }
    peer = MakePeerInfo(static_cast<uint32_t>(pipePeer.nPid), UINT32_MAX, UINT32_MAX, "SID " + pipePeer.strSid);
    return true;
}

void CPipeListener::Close()
{
    m_bClosed = true;
    m_retryTimer.cancel();
    asio::error_code ec;
    m_pending.close(ec);
}

}  // namespace

std::unique_ptr<IListener> CreateListener(const ConnectionContext& context)
{
    return std::make_unique<CPipeListener>(context);
}

}  // namespace ksu
