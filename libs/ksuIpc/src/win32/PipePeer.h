// Who is at the other end of a connected pipe instance.
#ifndef KSUIPC_PIPE_PEER_H
#define KSUIPC_PIPE_PEER_H

#include <windows.h>

#include <string>

namespace ksu {

struct PipePeer {
    unsigned long nPid = 0;
    std::string strSid;  // the user of the process's token
    DWORD nError = 0;    // why the user could not be read
};

// Each is false when the process or its token cannot be read; the pid is set
// when it could be read.
// The client, read at the server's end of an instance.
bool ReadPipePeer(HANDLE hPipe, PipePeer& peer);
// The server that made the instance, read at the client's end.
bool ReadPipeServer(HANDLE hPipe, PipePeer& peer);

// The refusals both ends log; pszWho names the other end ("a peer", "the server").
void LogUnreadablePeer(const char* pszWho, const PipePeer& peer);
void LogRefusedUser(const char* pszWho, const PipePeer& peer);

}  // namespace ksu

#endif
