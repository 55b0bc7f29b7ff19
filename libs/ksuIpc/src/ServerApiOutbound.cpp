// The server calls the core makes to deliver: may a receiver have a type, and a
// frame sent to it.
#include "SendResult.h"
#include "ServerCore.h"

using ksu::Server;

int IpcServerMayReceive(void* pConnId, const char* pType, int nLen)
{
    return Server().MayReceive(pConnId, pType, nLen);
}

int IpsServerSendData(void* pConnId, const char* pData, int nLen)
{
    return ksu::SendReturnCode(Server().Send(pConnId, pData, nLen));
}
