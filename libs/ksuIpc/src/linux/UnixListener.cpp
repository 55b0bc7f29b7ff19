// The endpoint on POSIX: a Unix stream socket in the runtime directory, with the
// peer's credentials checked at accept.
#include "Listener.h"

#include "ConnectionStart.h"
#include "EndpointAccess.h"
#include "PeerInfo.h"
#include "PeerPolicy.h"
#include "RuntimeDir.h"
#include "TransportCounters.h"
#include "TransportLog.h"
#include "UnixConnection.h"
#include "WriteWaitSet.h"

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ksu {

namespace {

// After an accept failure such as running out of descriptors, wait before the next.
constexpr std::chrono::milliseconds kAcceptRetryDelay(100);
// Near the limit accepts that work and fail alternate as descriptors come and
// go; failures this close together are one episode.
constexpr std::chrono::seconds kDescriptorEpisodeGap(1);

// The asio name covers the limit of this process (EMFILE); the limit of the whole system, ENFILE,
// is compared by value.
bool IsOutOfDescriptors(const asio::error_code& ec)
{
    return ec == asio::error::no_descriptors || ec.value() == ENFILE;
}

// Refuses a path that does not fit together with its terminating zero, since a shortened one would
// name another file.
bool MakeAddress(const std::string& strPath, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (strPath.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

// A connection that closed since it began to wait is no longer registered.
void ReportRoom(CConnectionRegistry& registry, uint64_t nId)
{
    // The shared pointer keeps the connection alive until OnRoom returns, even if it is dropped
    // from the registry meanwhile.
    const std::shared_ptr<CConnection> pConnection = registry.Find(nId);
    if (pConnection) {
        // Every connection of this server is a Unix one.
        static_cast<CUnixConnection&>(*pConnection).OnRoom();
    }
}

// True when a server accepts (or is too busy to accept) at the path.
bool IsServerAnswering(const sockaddr_un& addr)
{
    // Non-blocking, so that a server with a full backlog gives EAGAIN here instead of holding up
    // the start.
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nFd < 0) {
        return false;
    }
    const int nRc = ::connect(nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    // A socket file left behind by a dead server refuses the connection (ECONNREFUSED), which
    // counts as not answering. errno is read before close can change it.
    const bool bAnswering = nRc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(nFd);
    return bAnswering;
}

// The peer's user and groups as the policy's rules name them.
PolicyPeer ReadPolicyPeer(int nFd, const IpcPeerInfo& peer)
{
    // Builds the strings in the form ReadPrincipals stores, so the two can be compared as text. A
    // peer of uid 1000, gid 1000 and the further group 27 gives "uid 1000", "gid 1000" and "gid
    // 27".
    PolicyPeer policyPeer;
    policyPeer.bOwnUser = peer.nUid == ::geteuid();
    policyPeer.vecPrincipal.push_back(peer.szUser);
    policyPeer.vecPrincipal.push_back("gid " + std::to_string(peer.nGid));
    for (const gid_t nGid : PeerGroups(nFd)) {
        policyPeer.vecPrincipal.push_back("gid " + std::to_string(nGid));
    }
    return policyPeer;
}

// Calls come in the order Listen, StartAccepting, Close, with RemoveEndpoint to take the socket
// file away. One accept is pending at a time, or the retry timer runs in its place. Their handlers
// hold a plain pointer to this object, so it must stay alive until they have run, including those
// that Close cancels.
class CUnixListener final : public IListener {
public:
    // The callback captures the registry and not the listener, because connections share the wait
    // set and may keep it after the listener is gone. The registry must outlive the wait set's
    // callbacks.
    explicit CUnixListener(const ConnectionContext& context)
        : m_context(context), m_acceptor(context.io), m_retryTimer(context.io),
          m_pWaitSet(std::make_shared<CWriteWaitSet>(
              context.io, [&registry = context.registry](uint64_t nId) { ReportRoom(registry, nId); }))
    {}

    int Listen(const std::string& strName) override;
    std::string Address() const override { return m_strPath; }
    void StartAccepting() override;
    void Close() override;
    void RemoveEndpoint() override;

private:
    int ClearStalePath(const sockaddr_un& addr);
    int OpenSocket(const sockaddr_un& addr, const EndpointAccess& access);
    void AcceptNext();
    void OnAccept(const asio::error_code& ec, asio::local::stream_protocol::socket socket);
    void RetryAcceptLater(const asio::error_code& ec);
    // peer: who it is, keyed by its user as the connection limits count it.
    bool IsAdmitted(int nFd, IpcPeerInfo& peer);

    ConnectionContext m_context;
    asio::local::stream_protocol::acceptor m_acceptor;
    asio::steady_timer m_retryTimer;
    // Shared with the connections, which may outlive the listener.
    std::shared_ptr<CWriteWaitSet> m_pWaitSet;
    CRuntimeDirectory m_dir;  // locked from Listen until the listener goes
    std::string m_strPath;
    AllowList m_allow;
    // Device and inode of the socket file this listener bound, by which RemoveEndpoint recognises
    // it.
    dev_t m_nDev = 0;
    ino_t m_nIno = 0;
    // Stays false until bind has made the file, so a Listen that fails earlier never removes the
    // socket of another server.
    bool m_bOwnsPath = false;
    bool m_bClosed = false;
    std::chrono::steady_clock::time_point m_lastOutOfDescriptors;
};

int CUnixListener::Listen(const std::string& strName)
{
    // A slash would put the socket and its lock outside the directory that Open checks.
    if (strName.find('/') != std::string::npos) {
        TransportLog("ksuIpc: listen refused: an endpoint name is a file name, without '/'");
        return EINVAL;
    }
    // Read once and kept: the same list sets the access to the files here and judges each peer in
    // IsAdmitted.
    m_allow = ReadAllowList();
    const EndpointAccess access = EndpointAccessFor(m_allow, ::geteuid());
    const std::string strDir = RuntimeDirectory();
    m_strPath = strDir + "/" + strName;
    sockaddr_un addr;
    // Tested before anything on disk is created or changed.
    if (!MakeAddress(m_strPath, addr)) {
        TransportLog("ksuIpc: the socket path %s is too long", m_strPath.c_str());
        return ENAMETOOLONG;
    }
    // Nothing of a live endpoint changes before the lock says this server serves.
    int nError = m_dir.Open(strDir);
    if (nError == 0) {
        nError = m_dir.Lock(strName);
    }
    if (nError == 0) {
        nError = ClearStalePath(addr);
    }
    // The directory is opened to other users only once the lock is held and the old socket is out
    // of the way.
    if (nError == 0) {
        nError = m_dir.ApplyAccess(access);
    }
    if (nError == 0) {
        nError = m_pWaitSet->Open();
    }
    return nError != 0 ? nError : OpenSocket(addr, access);
}

int CUnixListener::ClearStalePath(const sockaddr_un& addr)
{
    struct stat st {};
    // lstat does not follow a link, so a link at the path is refused as not being a socket. If
    // nothing can be examined there, bind will report what is wrong.
    if (::lstat(m_strPath.c_str(), &st) != 0) {
        return 0;
    }
    if (!S_ISSOCK(st.st_mode)) {
        TransportLog("ksuIpc: %s exists and is not a socket; not listening", m_strPath.c_str());
        return EEXIST;
    }
    // The lock keeps out servers that take it; a program that listens here without the lock is
    // found only by connecting to it.
    if (IsServerAnswering(addr)) {
        TransportLog("ksuIpc: another server answers at %s; not listening", m_strPath.c_str());
        return EADDRINUSE;
    }
    TransportLog("ksuIpc: removing the stale socket %s", m_strPath.c_str());
    // A file that vanished in the meantime is as good as removed.
    if (::unlink(m_strPath.c_str()) != 0 && errno != ENOENT) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot remove %s: %s", m_strPath.c_str(), std::strerror(nError));
        return nError;
    }
    return 0;
}

int CUnixListener::OpenSocket(const sockaddr_un& addr, const EndpointAccess& access)
{
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot create a socket: %s", std::strerror(nError));
        return nError;
    }
    struct stat st {};
    // bind creates the file, and stat notes at once which one it is.
    const bool bBound =
        ::bind(nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 && ::stat(m_strPath.c_str(), &st) == 0;
    if (bBound) {
        m_nDev = st.st_dev;
        m_nIno = st.st_ino;
        m_bOwnsPath = true;
    }
    // Comes between bind and listen: until listen the socket refuses connections, so nobody
    // connects before the access is set.
    const int nAccessError = bBound ? ApplySocketAccess(m_strPath, access) : 0;
    if (!bBound || nAccessError != 0 || ::listen(nFd, SOMAXCONN) != 0) {
        // Without an access error the chain stopped at bind, stat or listen, and errno still holds
        // the reason.
        const int nError = nAccessError != 0 ? nAccessError : errno;
        TransportLog("ksuIpc: cannot listen at %s: %s", m_strPath.c_str(), std::strerror(nError));
        ::close(nFd);
        RemoveEndpoint();
        return nError;
    }
    asio::error_code ec;
    // From here the acceptor owns the descriptor and closes it. If assign fails it is still ours,
    // hence the close by hand.
    m_acceptor.assign(asio::local::stream_protocol(), nFd, ec);
    if (ec) {
        TransportLog("ksuIpc: cannot listen at %s: %s", m_strPath.c_str(), ec.message().c_str());
        ::close(nFd);
        RemoveEndpoint();
        return ec.value();
    }
    return 0;
}

void CUnixListener::StartAccepting()
{
    // Started before the first accept, as a new connection may need to wait for room right away.
    // Listen has opened it by then.
    m_pWaitSet->Start();
    AcceptNext();
}

void CUnixListener::AcceptNext()
{
    m_acceptor.async_accept([this](const asio::error_code& ec, asio::local::stream_protocol::socket socket) {
        OnAccept(ec, std::move(socket));
    });
}

void CUnixListener::OnAccept(const asio::error_code& ec, asio::local::stream_protocol::socket socket)
{
    // Close cancels the pending accept, but its handler still runs; returning here ends the chain
    // of accepts.
    if (m_bClosed) {
        return;
    }
    if (ec) {
        RetryAcceptLater(ec);
        return;
    }
    IpcPeerInfo peer{};
    // The book is asked only about peers that passed the check, so refused users take no place in
    // its limits. A socket not handed on closes when this function returns.
    if (IsAdmitted(socket.native_handle(), peer) && m_context.book.AdmitConnection(peer.szUser)) {
        // Taken before the move, which leaves the local socket without its handle; the descriptor
        // stays valid inside the connection.
        const int nFd = socket.native_handle();
        auto pConnection =
            std::make_shared<CUnixConnection>(m_context, CConnectionRegistry::NextId(), std::move(socket), m_pWaitSet);
        // Set before the connection starts, so the peer's principals are known when its first
        // bytes arrive.
        pConnection->SetPolicyPeer(ReadPolicyPeer(nFd, peer));
        StartConnection(m_context, pConnection, peer);
    }
    AcceptNext();
}

// Out of descriptors, the listener serves the connections it has and tries
// again every pause; one line and one count tell of the whole episode.
void CUnixListener::RetryAcceptLater(const asio::error_code& ec)
{
    if (!IsOutOfDescriptors(ec)) {
        TransportLog("ksuIpc: accept failed: %s", ec.message().c_str());
    } else {
        const auto now = std::chrono::steady_clock::now();
        // The gap runs from the latest failure, not from the first, because the time is renewed
        // below on each one. Failures at 0, 100 and 200 ms give one line; another at 1500 ms comes
        // 1300 ms after the last and starts a new episode.
        if (now - m_lastOutOfDescriptors >= kDescriptorEpisodeGap) {
            CountTransportEvent("ipc_accept_descriptors_exhausted");
            TransportLog("ksuIpc: accept failed: %s; retrying every %lld ms until it works", ec.message().c_str(),
                         static_cast<long long>(kAcceptRetryDelay.count()));
        }
        m_lastOutOfDescriptors = now;
    }
    // Without the pause an accept that fails at once would be repeated without end and keep the
    // event loop busy.
    m_retryTimer.expires_after(kAcceptRetryDelay);
    m_retryTimer.async_wait([this](const asio::error_code& ecWait) {
        // A cancelled wait arrives with an error. A timer that had already expired when Close ran
        // arrives without one, so the flag is tested too.
        if (!ecWait && !m_bClosed) {
            AcceptNext();
        }
    });
}

bool CUnixListener::IsAdmitted(int nFd, IpcPeerInfo& peer)
{
    constexpr const char* kWho = "a peer";
    ucred cred{};
    // A peer whose credentials cannot be read is refused, and peer is filled in only on success.
    if (!ReadPeerCredentials(nFd, kWho, cred)) {
        return false;
    }
    if (!IsPeerAdmitted(nFd, cred, ::geteuid(), m_allow)) {
        LogRefusedUser(kWho, cred);
        return false;
    }
    peer = MakePeerInfo(static_cast<uint32_t>(cred.pid), cred.uid, cred.gid, "uid " + std::to_string(cred.uid));
    return true;
}

// Ends accepting and the wait for room, but leaves the socket file to RemoveEndpoint and the lock
// to the destructor. The flag is set first, so handlers that run later start nothing new.
void CUnixListener::Close()
{
    m_bClosed = true;
    m_retryTimer.cancel();
    m_pWaitSet->Close();
    asio::error_code ec;
    m_acceptor.close(ec);
}

void CUnixListener::RemoveEndpoint()
{
    // Makes a second call, or one after a failed bind, do nothing.
    if (!m_bOwnsPath) {
        return;
    }
    m_bOwnsPath = false;
    struct stat st {};
    // Another socket may have taken the path since; only the file with the device and inode noted
    // at bind is removed.
    if (::lstat(m_strPath.c_str(), &st) == 0 && st.st_dev == m_nDev && st.st_ino == m_nIno) {
        ::unlink(m_strPath.c_str());
    }
}

}  // namespace

std::unique_ptr<IListener> CreateListener(const ConnectionContext& context)
{
    return std::make_unique<CUnixListener>(context);
}

}  // namespace ksu
