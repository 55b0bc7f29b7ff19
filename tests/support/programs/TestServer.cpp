// A second server process for the endpoint tests: listens (in NORVA_IPC_DIR on
// POSIX), says "ready" on standard output, serves until standard input
// closes, then shuts down. Built without UBSan's alignment check: it fills the
// byte-packed start record, whose string member sits misaligned.
#include "norvaProtocol/Wire.h"
#include "platform/KsuIpc.h"

#include <cstdio>

int main()
{
    IpcServerInitParam param;
    param.nSize = sizeof(IpcServerInitParam);
    param.bLowQps = false;
    param.strVersion = "helper";
    param.pfnConnect = nullptr;
    param.pfnData = nullptr;
    param.pfnRegister = nullptr;
    param.pfnDataEx = nullptr;
    if (IpcInitServer(&param) != 0 || IpcServerListen(ksu::kIpcEndpointName) != 0) {
        std::puts("failed");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    IpcShutdownServer();
    IpcFreeServer();
    return 0;
}
