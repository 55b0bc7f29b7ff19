/*
 * Decides whether the process at the other end of a socket is admitted. ReadAllowList turns the
 * environment into an AllowList, ReadPeerCredentials asks the kernel who the peer is, and
 * IsPeerAdmitted compares the two, by uid first and by group only when that does not match. An
 * entry that cannot be parsed, or a group list that cannot be read, admits no one.
 */
#include "PeerPolicy.h"

#include "TransportLog.h"
#include "TransportSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace ksu {

namespace {

// uid_t and gid_t alike: (id_t)-1 means "no id" to the system calls.
template <class Id>
bool ParseId(const std::string& strEntry, Id& nId)
{
    // Digits only, since strtoull would accept leading blanks and signs and wrap -1 to a huge
    // value.
    if (strEntry.empty() || strEntry.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long long nValue = std::strtoull(strEntry.c_str(), nullptr, 10);
    // errno catches what overflows strtoull; the comparison also excludes the maximum itself, so
    // with 32-bit ids 4294967294 passes and 4294967295 does not.
    if (errno != 0 || nValue >= std::numeric_limits<Id>::max()) {
        return false;
    }
    nId = static_cast<Id>(nValue);
    return true;
}

}  // namespace

std::vector<gid_t> PeerGroups(int nFd)
{
    std::vector<gid_t> vecGroup(32);
    socklen_t nLen = static_cast<socklen_t>(vecGroup.size() * sizeof(gid_t));
    while (::getsockopt(nFd, SOL_SOCKET, SO_PEERGROUPS, vecGroup.data(), &nLen) != 0) {
        // Only a buffer that is too small is retried; after another error the empty list matches
        // no group.
        if (errno != ERANGE) {
            TransportLog("ksuIpc: cannot read a peer's groups: %s", std::strerror(errno));
            return {};
        }
        // The system says how much room the list needs.
        vecGroup.resize(nLen / sizeof(gid_t));
    }
    // nLen now holds the bytes written: 5 groups of 4 bytes give 20, which cuts the initial 32
    // entries to 5.
    vecGroup.resize(nLen / sizeof(gid_t));
    return vecGroup;
}

AllowList ReadAllowList()
{
    AllowList allow;
    allow.vecUid = ParseAllowedUids(std::getenv("NORVA_IPC_ALLOW_UIDS"));
    // On false nGid keeps its 0, which is also a real group id, so test bGroup before using it.
    allow.bGroup = ParseAllowedGid(std::getenv("NORVA_IPC_ALLOW_GID"), allow.nGid);
    return allow;
}

std::vector<uid_t> ParseAllowedUids(const char* pszList)
{
    std::vector<uid_t> vecUid;
    for (const std::string& strEntry : SplitSettingList(pszList)) {
        uid_t nUid = 0;
        if (ParseId(strEntry, nUid)) {
            vecUid.push_back(nUid);
        } else {
            TransportLog("ksuIpc: NORVA_IPC_ALLOW_UIDS: skipping \"%s\", not a uid", strEntry.c_str());
        }
    }
    return vecUid;
}

bool ParseAllowedGid(const char* pszGid, gid_t& nGid)
{
    if (pszGid == nullptr || *pszGid == '\0') {
        return false;
    }
    if (!ParseId(std::string(pszGid), nGid)) {
        TransportLog("ksuIpc: NORVA_IPC_ALLOW_GID: ignoring \"%s\", not a gid", pszGid);
        return false;
    }
    return true;
}

bool IsUidAdmitted(uid_t nPeerUid, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed)
{
    return nPeerUid == nOwnUid || nPeerUid == 0 ||
           std::find(vecAllowed.begin(), vecAllowed.end(), nPeerUid) != vecAllowed.end();
}

bool IsPeerAdmitted(int nFd, const ucred& cred, uid_t nOwnUid, const AllowList& allow)
{
    if (IsUidAdmitted(cred.uid, nOwnUid, allow.vecUid)) {
        return true;
    }
    if (!allow.bGroup) {
        return false;
    }
    // Checked apart, as the effective gid need not be among the supplementary groups.
    if (cred.gid == allow.nGid) {
        return true;
    }
    const std::vector<gid_t> vecGroup = PeerGroups(nFd);
    return std::find(vecGroup.begin(), vecGroup.end(), allow.nGid) != vecGroup.end();
}

bool ReadPeerCredentials(int nFd, const char* pszWho, ucred& cred)
{
    socklen_t nLen = sizeof(cred);
    if (::getsockopt(nFd, SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0) {
        TransportLog("ksuIpc: refused %s: cannot read its credentials: %s", pszWho, std::strerror(errno));
        return false;
    }
    return true;
}

void LogRefusedUser(const char* pszWho, const ucred& cred)
{
    TransportLog("ksuIpc: refused %s with uid %u (pid %d): not an admitted user", pszWho,
                 static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
}

}  // namespace ksu
