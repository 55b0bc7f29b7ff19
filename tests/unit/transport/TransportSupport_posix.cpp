/*
 * Gives the transport tests their POSIX helpers for sockets, scratch directories, the environment
 * and errno. CSilentEndpoint builds on BindUnixSocket and listens at the server's own address
 * without accepting.
 */
#include "TransportSupport.h"
#include "TransportSupport_posix.h"

#include "IpcEndpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace transport_test {

const SendErrorCodes kSendError = {ENOTCONN, EMSGSIZE, ENOBUFS, EINVAL};

int BindUnixSocket(const std::string& strPath) {
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", strPath.c_str());
    EXPECT_EQ(::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strPath;
    return nFd;
}

CSilentEndpoint::CSilentEndpoint()
    : m_nHandle(BindUnixSocket(ksu::IpcEndpointAddress(norva::kIpcEndpointName))) {
    // The kernel completes connections into the backlog by itself, so a client connects here but
    // gets no answer.
    EXPECT_EQ(::listen(static_cast<int>(m_nHandle), 4), 0);
}

CSilentEndpoint::~CSilentEndpoint() {
    ::close(static_cast<int>(m_nHandle));
}

std::string MakeScratchDirectory() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char szTemplate[] = "/tmp/ksuipc-XXXXXX";
    const char* pszDir = ::mkdtemp(szTemplate);
    return pszDir != nullptr ? pszDir : "";
}

void SetEnvironment(const char* pszName, const std::string& strValue) {
    ::setenv(pszName, strValue.c_str(), 1);
}

void UnsetEnvironment(const char* pszName) {
    ::unsetenv(pszName);
}

bool EndpointExists() {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts even if its target is gone.
    return ::lstat(ksu::IpcEndpointAddress(norva::kIpcEndpointName).c_str(), &st) == 0;
}

void ClearLastError() {
    errno = 0;
}

int LastError() {
    return errno;
}

}  // namespace transport_test
