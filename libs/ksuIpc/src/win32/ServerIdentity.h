// Which server a client talks to. Any user may create the endpoint's fixed
// pipe name before the hub does, so the name proves nothing: the client asks
// the system which process made the instance and whose token it runs under.
#ifndef KSUIPC_SERVER_IDENTITY_H
#define KSUIPC_SERVER_IDENTITY_H

#include "PipePeer.h"

#include <windows.h>

#include <string>
#include <vector>

namespace ksu {

// 0 when the server at the other end of the connected pipe runs as the client's
// own user, SYSTEM, or a SID of NORVA_IPC_ALLOW_SIDS; else EACCES, logged. A
// server whose user cannot be read is refused.
int VerifyServer(HANDLE hPipe);
// The decision on the server read from the pipe.
int JudgeServer(const PipePeer& server, const std::string& strOwnSid, const std::vector<std::string>& vecAllowed);

}  // namespace ksu

#endif
