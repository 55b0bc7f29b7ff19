/*
 * Supplies the Linux side of the transport tests: raw Unix sockets, a forked client under another
 * user, an endpoint that never accepts, and errno as the last-error code. BindUnixSocket and
 * ConnectUnixSocket leave the open descriptor to the caller, while ConnectAsUser reports through
 * its child's exit code.
 */
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norva {
namespace test {

const SendErrorCodes kSendError = {ENOTCONN, EMSGSIZE, ENOBUFS, EINVAL};

int BindUnixSocket(const std::string& strPath)
{
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux and snprintf cuts what does not fit, so the path must be
    // shorter than that.
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", strPath.c_str());
    EXPECT_EQ(::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strPath;
    return nFd;
}

int ConnectUnixSocket(const std::string& strPath)
{
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", strPath.c_str());
    // A failed socket call skips the connect, and its -1 is returned as it is.
    if (nFd >= 0 && ::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

int ConnectAsUser(uid_t nUid, const std::string& strSocketPath, const std::string& strBytes)
{
    // The address is filled in before the fork, because the child of a threaded process may call
    // only async-signal-safe functions.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", strSocketPath.c_str());
    const pid_t nPid = ::fork();
    if (nPid == 0) {
        // seteuid moves the file-system uid along with the effective one, so setfsuid must follow
        // it to bring root's file access back.
        if (::seteuid(nUid) != 0) {
            ::_exit(10);
        }
        ::setfsuid(0);
        const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::_exit(11);
        }
        // The server may have closed already: that is the refusal, not a failure.
        if (::send(nFd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strBytes.size())) {
            ::_exit(errno == EPIPE || errno == ECONNRESET ? kClosedWithoutWelcome : 12);
        }
        unsigned char buffer[64];
        // The frame type is taken from index 4, so an answer of 1 to 4 bytes ends in exit code 13.
        const ssize_t nRead = ::read(nFd, buffer, sizeof(buffer));
        if (nRead == 0 || (nRead < 0 && errno == ECONNRESET)) {
            ::_exit(kClosedWithoutWelcome);
        }
        ::_exit(nRead >= 5 && buffer[4] == ksu::IPC_FRAME_WELCOME ? kWelcomed : 13);
    }
    int nStatus = 0;
    ::waitpid(nPid, &nStatus, 0);
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

CSilentEndpoint::CSilentEndpoint() : m_nHandle(BindUnixSocket(ksu::IpcEndpointAddress(ksu::kIpcEndpointName)))
{
    // The backlog lets clients connect although nothing ever accepts them.
    EXPECT_EQ(::listen(static_cast<int>(m_nHandle), 4), 0);
}

// Closing the descriptor does not remove the socket file from its path.
CSilentEndpoint::~CSilentEndpoint() { ::close(static_cast<int>(m_nHandle)); }

bool EndpointExists()
{
    struct stat st {};
    // lstat looks at the name itself, so a socket file counts even when no one listens on it.
    return ::lstat(ksu::IpcEndpointAddress(ksu::kIpcEndpointName).c_str(), &st) == 0;
}

void ClearLastError() { errno = 0; }

int LastError() { return errno; }

IpcPeerInfo OwnPeer()
{
    IpcPeerInfo peer{};
    peer.nPid = static_cast<uint32_t>(::getpid());
    peer.nUid = ::geteuid();
    peer.nGid = ::getegid();
    // For uid 1000 the user key is the text "uid 1000".
    std::snprintf(peer.szUser, sizeof(peer.szUser), "uid %u", static_cast<unsigned>(peer.nUid));
    return peer;
}

}  // namespace test
}  // namespace norva
