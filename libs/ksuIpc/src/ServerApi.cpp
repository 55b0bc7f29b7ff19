// The server calls the hub makes, on the one server of the process.
#include "ServerCore.h"
#include "TransportLog.h"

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
