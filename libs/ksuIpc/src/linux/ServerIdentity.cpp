#include "ServerIdentity.h"

#include "PeerPolicy.h"
#include "TransportLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ksu {

int VerifyServer(int nFd)
{
    ucred cred{};
    socklen_t nLen = sizeof(cred);
    if (::getsockopt(nFd, SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0) {
        TransportLog("ksuIpc: refused the server: cannot read its credentials: %s", std::strerror(errno));
        return EACCES;
    }
    return JudgeServer(cred, ::geteuid(), ParseAllowedUids(std::getenv("NORVA_IPC_ALLOW_UIDS")));
}

int JudgeServer(const ucred& cred, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed)
{
    if (IsUidAdmitted(cred.uid, nOwnUid, vecAllowed)) {
        return 0;
    }
    TransportLog("ksuIpc: refused the server with uid %u (pid %d): not an admitted user",
                 static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
    return EACCES;
}

}  // namespace ksu
