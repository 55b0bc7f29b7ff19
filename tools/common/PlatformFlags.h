// Flags that exist on POSIX only: --runtime-dir (the socket's directory) and
// --allow-uid (peers by user id). On Windows the endpoint is the named pipe
// \\.\pipe\<name> wherever the programs run, and users are not numbered, so the
// programs refuse these flags there rather than ignore them.
#ifndef NORVA_TOOLS_PLATFORM_FLAGS_H
#define NORVA_TOOLS_PLATFORM_FLAGS_H

#include <string>

namespace norva {
namespace tools {

// Why the flag does not exist on this platform; empty when it does (or is no such flag).
std::string UnavailableFlagReason(const std::string& strFlag);

}  // namespace tools
}  // namespace norva

#endif
