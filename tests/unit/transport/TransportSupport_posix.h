// Support of the POSIX transport tests.
#ifndef KSUIPC_TRANSPORT_SUPPORT_POSIX_H
#define KSUIPC_TRANSPORT_SUPPORT_POSIX_H

#include <string>

namespace transport_test {

// A Unix socket bound at the path (a file no server answers until it listens);
// its descriptor.
int BindUnixSocket(const std::string& strPath);

}  // namespace transport_test

#endif
