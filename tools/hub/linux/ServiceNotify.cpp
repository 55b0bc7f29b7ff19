/*
 * Sends one state text as a datagram to the socket named in the environment. The socket is opened
 * and closed within each call, so nothing is kept between states, and failures go to standard
 * error without reaching the caller.
 */
#include "ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norva {
namespace hub {

namespace {

// An abstract name keeps its exact length: it has no terminating NUL.
bool NotifyAddress(const char* pszSocket, sockaddr_un& addr, socklen_t& nAddrLen)
{
    const size_t nLen = std::strlen(pszSocket);
    // A name that fills sun_path is refused too, which leaves a zero byte after the longest path
    // accepted.
    if ((pszSocket[0] != '/' && pszSocket[0] != '@') || nLen >= sizeof(addr.sun_path)) {
        return false;
    }
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, pszSocket, nLen);
    if (addr.sun_path[0] == '@') {
        addr.sun_path[0] = '\0';
    }
    // Counts just the bytes of the name: "@hub" gives the offset of sun_path plus 4. The full
    // structure size would make the trailing zeros part of an abstract name.
    nAddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nLen);
    return true;
}

}  // namespace

void NotifyServiceManager(const char* pszState)
{
    const char* pszSocket = std::getenv("NOTIFY_SOCKET");
    if (pszSocket == nullptr || *pszSocket == '\0') {
        return;
    }
    sockaddr_un addr;
    socklen_t nAddrLen = 0;
    if (!NotifyAddress(pszSocket, addr, nAddrLen)) {
        std::fprintf(stderr, "norva-ipc-hub: NOTIFY_SOCKET %s is not a socket address\n", pszSocket);
        return;
    }
    const int nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bSent = nFd >= 0 && sendto(nFd, pszState, std::strlen(pszState), MSG_NOSIGNAL,
                                          reinterpret_cast<const sockaddr*>(&addr), nAddrLen) >= 0;
    // Saved first, because close may change errno.
    const int nError = errno;
    if (nFd >= 0) {
        close(nFd);
    }
    if (!bSent) {
        std::fprintf(stderr, "norva-ipc-hub: cannot tell the service manager %s: %s\n", pszState,
                     std::strerror(nError));
    }
}

}  // namespace hub
}  // namespace norva
