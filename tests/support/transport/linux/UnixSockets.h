// Unix sockets for the transport tests, made by system calls alone.
#ifndef NORVA_TEST_UNIX_SOCKETS_H
#define NORVA_TEST_UNIX_SOCKETS_H

#include <sys/types.h>

#include <string>

namespace norva {
namespace test {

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

}  // namespace test
}  // namespace norva

#endif
