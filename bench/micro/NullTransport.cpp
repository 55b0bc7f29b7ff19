// A transport that accepts every block and keeps nothing: dispatch is then timed
// on its own (the fakes of the unit tests record every call, which would be most
// of the time measured).
#include "platform/KsuIpc.h"

#include <atomic>

namespace {

std::atomic<unsigned long long> g_nSentBytes{0};

}  // namespace

void SetServerLogCallback(PFN_IpcLog) {}

int IpcInitServer(const IpcServerInitParam*) { return 0; }

int IpcServerListen(const char*) { return 0; }

int IpsServerSendData(void*, const char*, int nLen)
{
    g_nSentBytes.fetch_add(static_cast<unsigned long long>(nLen), std::memory_order_relaxed);
    return 0;
}

void IpcServerReleaseData(void*, int) {}

void IpcServerRegisterVerdict(void*, int) {}

void IpcShutdownServer() {}

void IpcFreeServer() {}

int IpcServerGetPeerInfo(void*, IpcPeerInfo*) { return -1; }

int IpcServerLoadPolicy(const char*, char*, int) { return -1; }

int IpcServerMaySend(void*, const char*, int) { return 1; }

int IpcServerMayReceive(void*, const char*, int) { return 1; }

void SetServerQueryCallback(PFN_IpcQuery) {}

int IpcServerSendQueryReply(void*, const char*, int) { return 0; }
