#include "ServerIdentity.h"

#include "PeerPolicy.h"
#include "Sid.h"
#include "TransportLog.h"
#include "Win32Error.h"

#include <cerrno>
#include <cstdlib>

namespace ksu {

int VerifyServer(HANDLE hPipe)
{
    PipePeer server;
    if (!ReadPipeServer(hPipe, server)) {
        TransportLog("ksuIpc: refused the server (pid %lu): cannot read its user: %s", server.nPid,
                     DescribeWin32Error(server.nError).c_str());
        return EACCES;
    }
    return JudgeServer(server, CurrentUserSid(), ParseAllowedSids(std::getenv("NORVA_IPC_ALLOW_SIDS")));
}

int JudgeServer(const PipePeer& server, const std::string& strOwnSid, const std::vector<std::string>& vecAllowed)
{
    if (IsSidAdmitted(server.strSid, strOwnSid, vecAllowed)) {
        return 0;
    }
    TransportLog("ksuIpc: refused the server with SID %s (pid %lu): not an admitted user", server.strSid.c_str(),
                 server.nPid);
    return EACCES;
}

}  // namespace ksu
