// Flags that exist on POSIX only: --runtime-dir (the socket's directory),
// --allow-uid (peers by user id) and --allow-group (peers by group). On Windows
// the endpoint is the named pipe \\.\pipe\<name> wherever the programs run, and
// users and groups are not numbered, so the programs refuse these flags there
// rather than ignore them.
#ifndef NORVA_TOOLS_PLATFORM_FLAGS_H
#define NORVA_TOOLS_PLATFORM_FLAGS_H

#include <string>

namespace norva {
namespace tools {

// Why the flag does not exist on this platform; empty when it does (or is no such flag).
std::string UnavailableFlagReason(const std::string& strFlag);
// The id of the group named strName, as decimal text; false when there is none.
// POSIX only: on Windows --allow-group is refused before a name is looked up.
bool LookUpGroupId(const std::string& strName, std::string& strGid);

}  // namespace tools
}  // namespace norva

#endif
