// Which peers each end admits, the server its clients and a client its server:
// its own user, root, and NORVA_IPC_ALLOW_UIDS.
#ifndef KSUIPC_PEER_POLICY_H
#define KSUIPC_PEER_POLICY_H

#include <sys/types.h>

#include <vector>

namespace ksu {

// A comma-separated list of uids; entries that are not uids are skipped and logged.
std::vector<uid_t> ParseAllowedUids(const char* pszList);
bool IsUidAdmitted(uid_t nPeerUid, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed);

}  // namespace ksu

#endif
