// The two payloads a client builds, as the protocol module writes them.
#include "ksuIpc/TransportClient.h"

#include "norvaProtocol/DataExFrame.h"
#include "norvaProtocol/RegisterPayload.h"

namespace ksu {

// Works without a connection: it only builds the text, which the caller then passes to
// SendRegister.
std::string CTransportClient::BuildRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                                   const std::vector<std::string>& vecType, int nQps)
{
    return EncodeRegisterRequest(bBlack, bReg, vecClient, vecType, nQps);
}

std::string CTransportClient::BuildDataExFrame(const std::string& strType, const std::string& strData, int32_t nPrio,
                                               const std::string& strObjId, bool bIpcMsg)
{
    // The braces fill DataExFields by position, so they must follow its declared order; the data
    // stays outside, as the second argument.
    return EncodeDataEx(DataExFields{strType, nPrio, strObjId, bIpcMsg}, strData);
}

}  // namespace ksu
