// Which server a client talks to. Anyone may create the fallback runtime
// directory /tmp/norva-<euid> before the hub does and serve in it, so where the
// socket is proves nothing: the client asks the system who listens there.
#ifndef KSUIPC_SERVER_IDENTITY_H
#define KSUIPC_SERVER_IDENTITY_H

#include <sys/socket.h>
#include <sys/types.h>

#include <vector>

namespace ksu {

// 0 when the listener behind the connected socket runs as the client's own
// effective user, root, or a user of NORVA_IPC_ALLOW_UIDS; else EACCES, logged.
// A server whose credentials cannot be read is refused.
int VerifyServer(int nFd);
// The decision on credentials read from the socket.
int JudgeServer(const ucred& cred, uid_t nOwnUid, const std::vector<uid_t>& vecAllowed);

}  // namespace ksu

#endif
