// Helpers for the inbound path's tests: extended-data frames made byte by byte,
// and IPC clients placed in the client table without going through the registry.
#ifndef NORVA_TEST_INBOUND_SUPPORT_H
#define NORVA_TEST_INBOUND_SUPPORT_H

#include "FakeTransport.h"
#include "IpcPrivateProbe.h"
#include "norvaProtocol/Wire.h"

#include <cstdint>
#include <string>

namespace norva {
namespace test {

// A frame with every header field given: version, key/value block length K,
// second length, reserved 0, then the block bytes and the data.
inline std::string DataExFrame(int32_t nVersion, int32_t nBlockLen, int32_t nSecondLen, const std::string& strBlock,
                               const std::string& strData)
{
    std::string strFrame;
    ksu::AppendDataExHeader(strFrame, ksu::DataExHeader{nVersion, nBlockLen, nSecondLen, 0});
    return strFrame + strBlock + strData;
}

// A well-formed frame as a client builds it: version 1, K the block's length,
// second length 16.
inline std::string DataExFrame(const std::string& strBlock, const std::string& strData)
{
    return DataExFrame(1, static_cast<int32_t>(strBlock.size()), 16, strBlock, strData);
}

// Appends an IPC client for connection nId to the table, owned by the core.
inline CIpcClientPriIntf* AddConnectedClient(norva::CIpcPrivate& core, uintptr_t nId, const std::string& strName)
{
    CIpcClientPriIntf* pClient = new CIpcClientPriIntf;
    pClient->pConnId = fake::ConnId(nId);
    pClient->bIpcClient = true;
    pClient->strClientName = strName;
    ksu::CWriteLockUtil guard(CIpcPrivateProbe::ClientLock(core));
    norva::IpcClientInfo info;
    info.pClientIntf = pClient;
    CIpcPrivateProbe::Clients(core).push_back(info);
    return pClient;
}

}  // namespace test
}  // namespace norva

#endif
