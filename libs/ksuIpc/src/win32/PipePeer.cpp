/*
 * Asks the system which process holds the other end of a pipe, then resolves that process id to
 * the SID of its user; the client and server variants differ only in the query function they pass.
 * The log functions word a refusal from the filled PipePeer.
 */
#include "PipePeer.h"

#include "Sid.h"
#include "TransportLog.h"
#include "Win32Error.h"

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
    // Stored before the SID lookup, so that a refusal can log the pid even when the user is
    // unreadable.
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

void LogUnreadablePeer(const char* pszWho, const PipePeer& peer)
{
    TransportLog("ksuIpc: refused %s (pid %lu): cannot read its user: %s", pszWho, peer.nPid,
                 DescribeWin32Error(peer.nError).c_str());
}

void LogRefusedUser(const char* pszWho, const PipePeer& peer)
{
    TransportLog("ksuIpc: refused %s with SID %s (pid %lu): not an admitted user", pszWho, peer.strSid.c_str(),
                 peer.nPid);
}

}  // namespace ksu
