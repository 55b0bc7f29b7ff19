/*
 * Answers for Windows why a POSIX flag is refused, and never resolves a group name.
 */
#include "common/PlatformFlags.h"

namespace norva {
namespace tools {

// The match is on the exact flag text, so "--allow-uid=5" gets the empty answer; callers pass the
// bare flag.
std::string UnavailableFlagReason(const std::string& strFlag)
{
    if (strFlag == "--runtime-dir") {
        return "--runtime-dir has no meaning on Windows: the endpoint is always the named pipe \\\\.\\pipe\\<name>";
    }
    if (strFlag == "--allow-uid") {
        return "--allow-uid has no meaning on Windows: there are no user ids; peers of the hub's own user "
               "and SYSTEM are admitted, and those whose SIDs NORVA_IPC_ALLOW_SIDS lists (comma-separated)";
    }
    if (strFlag == "--allow-group") {
        return "--allow-group has no meaning on Windows: peers are admitted by their SIDs, listed in "
               "NORVA_IPC_ALLOW_SIDS (comma-separated)";
    }
    return std::string();
}

// Leaves the output string untouched.
bool LookUpGroupId(const std::string&, std::string&) { return false; }

}  // namespace tools
}  // namespace norva
