// Fills the byte-packed start record, whose string member sits misaligned; CMake
// builds this file without UBSan's alignment check for that reason.
#include "TransportSupport.h"

namespace norva {
namespace test {

namespace {

int InitWith(uint16_t nSize, const std::string& strVersion, bool bLowQps)
{
    IpcServerInitParam param;
    param.nSize = nSize;
    param.bLowQps = bLowQps;
    param.strVersion = strVersion;
    param.pfnConnect = CServerEvents::OnConnect;
    param.pfnData = CServerEvents::OnData;
    param.pfnRegister = CServerEvents::OnRegister;
    param.pfnDataEx = CServerEvents::OnDataEx;
    return IpcInitServer(&param);
}

}  // namespace

int InitServer(const std::string& strVersion, bool bLowQps)
{
    return InitWith(sizeof(IpcServerInitParam), strVersion, bLowQps);
}

int InitServerWithSize(uint16_t nSize) { return InitWith(nSize, kVersion, false); }

}  // namespace test
}  // namespace norva
