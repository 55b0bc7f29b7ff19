/*
 * Accepts each flag by giving no reason against it, and resolves group names through the group
 * database.
 */
#include "common/PlatformFlags.h"

#include <grp.h>

#include <vector>

namespace norva {
namespace tools {

std::string UnavailableFlagReason(const std::string&) { return std::string(); }

bool LookUpGroupId(const std::string& strName, std::string& strGid)
{
    group entry{};
    group* pFound = nullptr;
    std::vector<char> vecBuffer(16384);
    // An unknown name can return 0 with pFound null, so both are tested; strGid changes only on
    // success.
    if (strName.empty() || getgrnam_r(strName.c_str(), &entry, vecBuffer.data(), vecBuffer.size(), &pFound) != 0 ||
        pFound == nullptr) {
        return false;
    }
    strGid = std::to_string(pFound->gr_gid);
    return true;
}

}  // namespace tools
}  // namespace norva
