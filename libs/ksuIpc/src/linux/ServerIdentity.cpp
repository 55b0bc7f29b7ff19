/*
 * Decides whether a client accepts the server at the other end of its socket: VerifyServer gathers
 * the credentials and the environment's list, and JudgeServer decides from those values alone,
 * without needing a socket.
 */
#include "ServerIdentity.h"

#include "PeerPolicy.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace ksu {

namespace {

constexpr const char* kWho = "the server";

}  // namespace

int VerifyServer(int nFd)
{
    ucred cred{};
    if (!ReadPeerCredentials(nFd, kWho, cred)) {
        return EACCES;
    }
    return JudgeServer(cred, ::geteuid(), ParseAllowedUids(std::getenv("NORVA_IPC_ALLOW_UIDS")));
}

int JudgeServer(const ucred& cred, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed)
{
    if (IsUidAdmitted(cred.uid, nOwnUid, vecAllowed)) {
        return 0;
    }
    LogRefusedUser(kWho, cred);
    return EACCES;
}

}  // namespace ksu
