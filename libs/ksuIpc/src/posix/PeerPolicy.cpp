/*
 * Turns the setting's text into a list of uids, dropping bad entries one by one, and checks a
 * peer's uid against that list and two built-in cases.
 */
#include "PeerPolicy.h"

#include "TransportLog.h"
#include "TransportSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace ksu {

namespace {

bool ParseUid(const std::string& strEntry, uid_t& nUid) {
    // Digits only, because strtoull also takes leading spaces and a sign, and would wrap "-5" to a
    // huge value.
    if (strEntry.empty() || strEntry.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good uid.
    errno = 0;
    const unsigned long long nValue = std::strtoull(strEntry.c_str(), nullptr, 10);
    // (uid_t)-1 means "no uid" to the system calls.
    if (errno != 0 || nValue >= std::numeric_limits<uid_t>::max()) {
        return false;
    }
    nUid = static_cast<uid_t>(nValue);
    return true;
}

}  // namespace

std::vector<uid_t> ParseAllowedUids(const char* pszList) {
    std::vector<uid_t> vecUid;
    for (const std::string& strEntry : SplitSettingList(pszList)) {
        uid_t nUid = 0;
        if (ParseUid(strEntry, nUid)) {
            vecUid.push_back(nUid);
        } else {
            TransportLog("ksuIpc: NORVA_IPC_ALLOW_UIDS: skipping \"%s\", not a uid", strEntry.c_str());
        }
    }
    return vecUid;
}

// An empty list still admits the own user and uid 0.
bool IsUidAdmitted(uid_t nPeerUid, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed) {
    return nPeerUid == nOwnUid || nPeerUid == 0 ||
           std::find(vecAllowed.begin(), vecAllowed.end(), nPeerUid) != vecAllowed.end();
}

}  // namespace ksu
