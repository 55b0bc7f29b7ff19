/*
 * Builds the list of allowed SIDs from the setting's text and matches a peer's SID against it, the
 * own user's and the system's.
 */
#include "PeerPolicy.h"

#include "Sid.h"
#include "TransportLog.h"
#include "TransportSettings.h"

#include <algorithm>

namespace ksu {

std::vector<std::string> ParseAllowedSids(const char* pszList)
{
    std::vector<std::string> vecSid;
    for (const std::string& strEntry : SplitSettingList(pszList)) {
        // Admission compares plain strings, so entries are stored in canonical form; an empty
        // result marks a bad entry.
        const std::string strSid = CanonicalSid(strEntry);
        if (!strSid.empty()) {
            vecSid.push_back(strSid);
        } else {
            TransportLog("ksuIpc: NORVA_IPC_ALLOW_SIDS: skipping \"%s\", not a SID", strEntry.c_str());
        }
    }
    return vecSid;
}

bool IsSidAdmitted(const std::string& strPeerSid, const std::string& strOwnSid,
                   const std::vector<std::string>& vecAllowed)
{
    // Without this, an empty peer SID would match an empty strOwnSid.
    if (strPeerSid.empty()) {
        return false;
    }
    return strPeerSid == strOwnSid || strPeerSid == kSystemSid ||
           std::find(vecAllowed.begin(), vecAllowed.end(), strPeerSid) != vecAllowed.end();
}

}  // namespace ksu
