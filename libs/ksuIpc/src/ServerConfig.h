// What the server keeps of its start record.
#ifndef KSUIPC_SERVER_CONFIG_H
#define KSUIPC_SERVER_CONFIG_H

#include "platform/KsuIpc.h"

#include <string>

namespace ksu {

struct ServerCallbacks {
    PFN_IpcConnect pfnConnect = nullptr;
    PFN_IpcData pfnData = nullptr;
    PFN_IpcData pfnRegister = nullptr;
    PFN_IpcData pfnDataEx = nullptr;
};

struct ServerConfig {
    bool bLowQps = false;
    std::string strVersion;
    ServerCallbacks callbacks;
};

// Copies the record out; false when it is missing or of another size.
bool ReadServerRecord(const IpcServerInitParam* pParam, ServerConfig& config);

}  // namespace ksu

#endif
