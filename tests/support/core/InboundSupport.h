// Helpers for the inbound path's tests: extended-data frames made byte by byte,
// and IPC clients placed in the client table without going through the registry.
#ifndef NORVA_TEST_INBOUND_SUPPORT_H
#define NORVA_TEST_INBOUND_SUPPORT_H

#include "FakeTransport.h"
#include "IpcPrivateProbe.h"

#include <cstdint>
#include <string>

namespace norva {
namespace test {

inline void AppendInt32Le(std::string& strOut, int32_t nValue)
{
    const uint32_t nBits = static_cast<uint32_t>(nValue);
    for (int i = 0; i < 4; ++i) {
        strOut.push_back(static_cast<char>((nBits >> (8 * i)) & 0xFF));
    }
}

// A frame with every header field given: version, key/value block length K,
// second length, reserved 0, then the block bytes and the data.
inline std::string DataExFrame(int32_t nVersion, int32_t nBlockLen, int32_t nSecondLen, const std::string& strBlock,
                               const std::string& strData)
{
    std::string strFrame;
    AppendInt32Le(strFrame, nVersion);
    AppendInt32Le(strFrame, nBlockLen);
    AppendInt32Le(strFrame, nSecondLen);
    AppendInt32Le(strFrame, 0);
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
