// Which peers each end admits, the server its clients and a client its server:
// its own user, SYSTEM, and the SIDs of NORVA_IPC_ALLOW_SIDS. The pipe's DACL lets
// in only the server's user, SYSTEM and Administrators, so to a server a listed
// SID matters for an administrator's own account.
#ifndef KSUIPC_PEER_POLICY_H
#define KSUIPC_PEER_POLICY_H

#include <string>
#include <vector>

namespace ksu {

// A comma-separated list of SIDs, each kept in canonical form; entries that are
// not SIDs are skipped and logged.
std::vector<std::string> ParseAllowedSids(const char* pszList);
// All three in canonical form.
bool IsSidAdmitted(const std::string& strPeerSid, const std::string& strOwnSid,
                   const std::vector<std::string>& vecAllowed);

}  // namespace ksu

#endif
