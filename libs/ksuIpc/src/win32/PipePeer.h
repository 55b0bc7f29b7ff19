// Who is at the client end of a connected pipe instance.
#ifndef KSUIPC_PIPE_PEER_H
#define KSUIPC_PIPE_PEER_H

#include <windows.h>

#include <string>

namespace ksu {

struct PipePeer {
    unsigned long nPid = 0;
    std::string strSid;  // the user of the client process's token
    DWORD nError = 0;    // why the user could not be read
};

// False when the client's process or its token cannot be read; the pid is set
// when it could be read.
bool ReadPipePeer(HANDLE hPipe, PipePeer& peer);

}  // namespace ksu

#endif
