// Builds the transport's start record. This file alone is compiled without
// UBSan's alignment check: the record is byte-packed, so its string is misaligned.
#include "IpcPrivate.h"
#include "platform/KsuIpc.h"
#include "platform/NorvaMonitor.h"

namespace norva {

static_assert(sizeof(void*) != 4 || sizeof(IpcServerInitParam) == 43,
              "the 32-bit transport is built against a 43-byte start record");

namespace {

constexpr const char* kLowQpsLine = "can not limit cpu, so set ipc server as low qps mode";

std::string VersionText() { return "{\"version\":" + ksu::CStringUtil::IntToString(1, nullptr, 10) + "}"; }

}  // namespace

int CIpcPrivate::InitTransport()
{
    IpcServerInitParam param;
    param.nSize = static_cast<uint16_t>(sizeof(IpcServerInitParam));
    param.strVersion = VersionText();
    param.pfnConnect = OnIpcConnect;
    param.pfnData = OnIpcData;
    param.pfnRegister = OnIpcRegister;
    param.pfnDataEx = OnIpcDataEx;
    param.bLowQps = IsLowQpsMode();
    if (param.bLowQps) {
        ksu::CLogMessage::WriteLogMessage(kLowQpsLine, ksu::KSU_LOG_INFO);
    }
    SetServerLogCallback(OnIpcLog);
    SetServerQueryCallback(OnIpcQuery);
    return IpcInitServer(&param);
}

bool CIpcPrivate::IsLowQpsMode()
{
    CMonitor* pMonitor = CSingleton<CMonitor>::GetInstance();
    return pMonitor != nullptr && !pMonitor->IsResourceLimited();
}

}  // namespace norva
