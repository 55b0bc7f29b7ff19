#include "PipePeer.h"

#include "Sid.h"

namespace ksu {

bool ReadPipePeer(HANDLE hPipe, PipePeer& peer) {
    ULONG nPid = 0;
    if (!::GetNamedPipeClientProcessId(hPipe, &nPid)) {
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

}  // namespace ksu
