// The server calls the hub makes, on the one server of the process.
#include "ConnectionProtocol.h"
#include "ServerCore.h"
#include "TransportLog.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

ksu::CServerCore& Server()
{
    static ksu::CServerCore s_server;
    return s_server;
}

}  // namespace

void SetServerLogCallback(PFN_IpcLog pfnLog) { ksu::SetTransportLogSink(pfnLog); }

int IpcInitServer(const IpcServerInitParam* pParam) { return Server().Init(pParam); }

int IpcServerListen(const char* pszName) { return Server().Listen(pszName); }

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

int IpsServerSendData(void* pConnId, const char* pData, int nLen)
{
    const ksu::SendResult result = Server().Send(pConnId, pData, nLen);
    if (result == ksu::SendResult::Ok) {
        return 0;
    }
    ksu::SetLastSendError(result);
    return -1;
}

void IpcServerReleaseData(void* pConnId, int nLen) { Server().ReleaseData(pConnId, nLen); }

int IpcServerGetPeerInfo(void* pConnId, IpcPeerInfo* pInfo) { return Server().GetPeerInfo(pConnId, pInfo); }
void IpcServerRegisterVerdict(void* pConnId, int nVerdict)
{
    ksu::SetRegisterVerdict(pConnId, static_cast<uint8_t>(nVerdict));
}

int IpcServerLoadPolicy(const char* pszPath, char* pszError, int nErrorLen)
{
    return Server().LoadPolicy(pszPath, pszError, nErrorLen);
}

int IpcServerMaySend(void* pConnId, const char* pType, int nLen) { return Server().MaySend(pConnId, pType, nLen); }

int IpcServerMayReceive(void* pConnId, const char* pType, int nLen)
{
    return Server().MayReceive(pConnId, pType, nLen);
}

void SetServerQueryCallback(PFN_IpcQuery pfnQuery) { Server().SetQueryCallback(pfnQuery); }

int IpcServerSendQueryReply(void* pConnId, const char* pData, int nLen)
{
    const ksu::SendResult result = Server().SendQueryReply(pConnId, pData, nLen);
    if (result == ksu::SendResult::Ok) {
        return 0;
    }
    ksu::SetLastSendError(result);
    return -1;
}

void IpcShutdownServer() { Server().Shutdown(); }

void IpcFreeServer() { Server().Free(); }
