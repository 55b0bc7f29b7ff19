// The only file that reads the byte-packed start record, whose string member sits
// misaligned; CMake builds it without UBSan's alignment check for that reason.
#include "ServerConfig.h"

namespace ksu {

bool ReadServerRecord(const IpcServerInitParam* pParam, ServerConfig& config)
{
    if (pParam == nullptr || pParam->nSize != sizeof(IpcServerInitParam)) {
        return false;
    }
    config.bLowQps = pParam->bLowQps;
    config.strVersion = pParam->strVersion;
    config.callbacks.pfnConnect = pParam->pfnConnect;
    config.callbacks.pfnData = pParam->pfnData;
    config.callbacks.pfnRegister = pParam->pfnRegister;
    config.callbacks.pfnDataEx = pParam->pfnDataEx;
    return true;
}

}  // namespace ksu
