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

int IpcServerGetPeerInfo(void*, IpcPeerInfo*) { return -1; }
void IpcServerRegisterVerdict(void*, int) {}

void IpcShutdownServer() {}

void IpcFreeServer() {}
