// The server calls the hub makes of the one server of the process: its start, its
// policy, the list queries, its end.
#include "ConnectionProtocol.h"
#include "SendResult.h"
#include "ServerCore.h"
#include "TransportLog.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace ksu {

CServerCore& Server()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at process exit, when
    // its destructor shuts down a server still listening.
    static CServerCore s_server;
    return s_server;
}

}  // namespace ksu

using ksu::Server;

void SetServerLogCallback(PFN_IpcLog pfnLog) { ksu::SetTransportLogSink(pfnLog); }

int IpcInitServer(const IpcServerInitParam* pParam) { return Server().Init(pParam); }

int IpcServerListen(const char* pszName) { return Server().Listen(pszName); }

// Returns the full length of the reason, whatever was copied, so the caller can detect a cut: for
// 40 characters and nSize 16, 15 and the terminator are written and 40 is returned. A null buffer
// or a size of 0 just asks for the length.
int IpcServerListenFailure(char* pszText, int nSize)
{
    const std::string strReason = Server().ListenFailure();
    if (pszText != nullptr && nSize > 0) {
        const size_t nCopied = std::min(strReason.size(), static_cast<size_t>(nSize) - 1);
        std::copy(strReason.begin(), strReason.begin() + static_cast<std::ptrdiff_t>(nCopied), pszText);
        pszText[nCopied] = '\0';
    }
    return static_cast<int>(strReason.size());
}

int IpcServerGetPeerInfo(void* pConnId, IpcPeerInfo* pInfo) { return Server().GetPeerInfo(pConnId, pInfo); }
void IpcServerRegisterVerdict(void* pConnId, int nVerdict)
{
    // The cast keeps the low 8 bits: 256 would arrive as 0.
    ksu::SetRegisterVerdict(pConnId, static_cast<uint8_t>(nVerdict));
}

int IpcServerLoadPolicy(const char* pszPath, char* pszError, int nErrorLen)
{
    return Server().LoadPolicy(pszPath, pszError, nErrorLen);
}

void SetServerQueryCallback(PFN_IpcQuery pfnQuery) { Server().SetQueryCallback(pfnQuery); }

int IpcServerSendQueryReply(void* pConnId, const char* pData, int nLen)
{
    return ksu::SendReturnCode(Server().SendQueryReply(pConnId, pData, nLen));
}

void IpcShutdownServer() { Server().Shutdown(); }

// Beyond a shutdown this drops the start record, so IpcInitServer must come before the next
// listen; after IpcShutdownServer alone, listening again needs no new init.
void IpcFreeServer() { Server().Free(); }
