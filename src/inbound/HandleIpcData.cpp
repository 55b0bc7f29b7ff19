// A received block becomes a queued message, stamped with its sender's name.
#include "IpcPrivate.h"

#include "inbound/InboundDecode.h"

namespace norva {

void CIpcPrivate::HandleIpcData(const std::string& strData, int32_t nKind, const std::string& strClientName)
{
    if (strData.empty()) {
        return;
    }
    IpcMsgInfoEx msg;
    msg.strSrcClient = strClientName;
    if (nKind == IPC_RAW_KIND_DATA_EX) {
        const int nResult = ParseDataEx(strData, msg);
        if (nResult != PARSE_DATAEX_OK) {
            CMtIntf::AddExceptonInfo("parse_dataex_fail", static_cast<uint64_t>(nResult), false, true);
            return;
        }
    } else {
        // A text without a usable "type" still goes on, with an empty type.
        msg.strData = ksu::CStringUtil::utf8_s2s(strData);
        msg.strType = GetJsonString(msg.strData, "type");
        msg.strRawData = msg.strData;
    }
    PushMsg(msg);
}

}  // namespace norva
