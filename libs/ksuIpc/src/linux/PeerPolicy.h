// Which peers each end admits, the server its clients and a client its server:
// its own user, root, and NORVA_IPC_ALLOW_UIDS; the server also the members of
// the group NORVA_IPC_ALLOW_GID.
#ifndef KSUIPC_PEER_POLICY_H
#define KSUIPC_PEER_POLICY_H

#include <sys/socket.h>
#include <sys/types.h>

#include <vector>

namespace ksu {

struct AllowList {
    std::vector<uid_t> vecUid;  // NORVA_IPC_ALLOW_UIDS
    bool bGroup = false;        // NORVA_IPC_ALLOW_GID names a group
    gid_t nGid = 0;
};

// Both settings, read now; entries that are not ids are skipped and logged.
AllowList ReadAllowList();
// A comma-separated list of uids; entries that are not uids are skipped and logged.
std::vector<uid_t> ParseAllowedUids(const char* pszList);
// False when the setting is unset or empty, or not a gid (logged).
bool ParseAllowedGid(const char* pszGid, gid_t& nGid);
bool IsUidAdmitted(uid_t nPeerUid, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed);
// The peer of the connected socket nFd, whose credentials are cred: admitted by its
// uid, or as a member of the allowed group by the effective gid it connected with
// or by one of the supplementary groups it had then.
bool IsPeerAdmitted(int nFd, const ucred& cred, uid_t nOwnUid, const AllowList& allow);

// The supplementary groups the peer of nFd had when it connected.
std::vector<gid_t> PeerGroups(int nFd);

// Both ends read the other's credentials here, as they were when it connected;
// pszWho names the other end in the log ("a peer", "the server"). False, logged
// as a refusal, when they cannot be read.
bool ReadPeerCredentials(int nFd, const char* pszWho, ucred& cred);
// Logs the refusal of the other end for its user.
void LogRefusedUser(const char* pszWho, const ucred& cred);

}  // namespace ksu

#endif
