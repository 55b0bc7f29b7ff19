/*
 * Reads the server's process and user from the pipe, then has JudgeServer compare that SID with
 * the client's own and those the environment allows; the decision itself needs no pipe, only the
 * filled PipePeer.
 */
#include "ServerIdentity.h"

#include "PeerPolicy.h"
#include "Sid.h"

#include <cerrno>
#include <cstdlib>

namespace ksu {

namespace {

constexpr const char* kWho = "the server";

}  // namespace

int VerifyServer(HANDLE hPipe)
{
    PipePeer server;
    if (!ReadPipeServer(hPipe, server)) {
        LogUnreadablePeer(kWho, server);
        return EACCES;
    }
    return JudgeServer(server, CurrentUserSid(), ParseAllowedSids(std::getenv("NORVA_IPC_ALLOW_SIDS")));
}

int JudgeServer(const PipePeer& server, const std::string& strOwnSid, const std::vector<std::string>& vecAllowed)
{
    if (IsSidAdmitted(server.strSid, strOwnSid, vecAllowed)) {
        return 0;
    }
    LogRefusedUser(kWho, server);
    return EACCES;
}

}  // namespace ksu
