// The server calls the core makes of a block it was handed: may its sender send
// its type, and its bytes given back.
#include "ServerCore.h"

using ksu::Server;

int IpcServerMaySend(void* pConnId, const char* pType, int nLen) { return Server().MaySend(pConnId, pType, nLen); }

void IpcServerReleaseData(void* pConnId, int nLen) { Server().ReleaseData(pConnId, nLen); }
