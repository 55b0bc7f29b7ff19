// Support of the POSIX transport tests.
#ifndef KSUIPC_TRANSPORT_SUPPORT_POSIX_H
#define KSUIPC_TRANSPORT_SUPPORT_POSIX_H

#include <sys/types.h>

#include <string>

namespace transport_test {

// A Unix socket bound at the path (a file no server answers until it listens);
// its descriptor.
int BindUnixSocket(const std::string& strPath);
// A Unix socket connected to the path by system calls alone (no thread, no other
// descriptor); its descriptor, or -1.
int ConnectUnixSocket(const std::string& strPath);

// What a child connecting under another user saw (its exit code; others: a step failed).
constexpr int kClosedWithoutWelcome = 0;
constexpr int kWelcomed = 2;
// Needs root: connects from a child whose effective uid is nUid (its file-system
// uid stays root, so it may reach the private socket), writes the bytes and reads
// the server's first answer. Only system calls run after the fork.
int ConnectAsUser(uid_t nUid, const std::string& strSocketPath, const std::string& strBytes);

}  // namespace transport_test

#endif
