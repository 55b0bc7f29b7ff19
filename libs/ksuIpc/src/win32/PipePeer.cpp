#include "PipePeer.h"

#include "Sid.h"

namespace ksu {

namespace {

using PipeEndProcessId = BOOL(WINAPI*)(HANDLE, PULONG);

bool ReadPipeEnd(HANDLE hPipe, PipeEndProcessId pfnProcessId, PipePeer& peer)
{
    ULONG nPid = 0;
    if (!pfnProcessId(hPipe, &nPid)) {
        peer.nError = ::GetLastError();
        return false;
    }
    peer.nPid = nPid;
    peer.strSid = ProcessUserSid(nPid);
    if (peer.strSid.empty()) {
        peer.nError = ::GetLastError();
        return false;
    }
    return true;
}

}  // namespace

bool ReadPipePeer(HANDLE hPipe, PipePeer& peer) { return ReadPipeEnd(hPipe, ::GetNamedPipeClientProcessId, peer); }

bool ReadPipeServer(HANDLE hPipe, PipePeer& peer) { return ReadPipeEnd(hPipe, ::GetNamedPipeServerProcessId, peer); }

}  // namespace ksu
