// The worker takes a received block, which becomes a queued message stamped with
// its sender's name, and gives its bytes back.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "inbound/InboundDecode.h"
#include "norvaProtocol/Envelope.h"
#include "platform/KsuIpc.h"

namespace norva {

namespace {

constexpr const char* kCounterSendRefused = "ipc_send_refused";

// A sender can repeat this at will: one line per 1000, keyed to the metrics total.
bool IsSendRefused(void* pConnId, const IpcMsgInfoEx& msg)
{
    if (IpcServerMaySend(pConnId, msg.strType.data(), static_cast<int>(msg.strType.size())) != 0) {
        return false;
    }
    const uint64_t nTotal = CMtIntf::AddExceptonInfo(kCounterSendRefused, 1, true, true);
    if (nTotal % 1000 == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, kLogFile, kLineSendRefused,
                                             "policy: dropped a message of type %s from %s (%llu dropped)",
                                             msg.strType.c_str(), msg.strSrcClient.c_str(),
                                             static_cast<unsigned long long>(nTotal));
    }
    return true;
}

}  // namespace

// The transport stops reading a connection while the bytes it handed over are
// not given back: each data callback's bytes go back once, whatever became of
// them. A null id has no count to give back to.
void GiveBack(void* pConnId, int nLen)
{
    if (pConnId != nullptr) {
        IpcServerReleaseData(pConnId, nLen);
    }
}

bool CIpcPrivate::PopRawMsg()
{
    std::list<IpcRawMsg> lstTaken;
    if (!m_rawQueue.PopFront(lstTaken)) {
        return false;
    }
    const IpcRawMsg& raw = lstTaken.front();
    if (raw.nKind == IPC_RAW_KIND_DATA || raw.nKind == IPC_RAW_KIND_DATA_EX) {
        HandleIpcData(raw.strData, raw.nKind, raw.strClientName, raw.pConnId);
    }
    // After the handling: until it ends the worker still holds the bytes (and
    // copies decoded from them).
    GiveBack(raw.pConnId, static_cast<int>(raw.strData.size()));
    return true;
}

void CIpcPrivate::HandleIpcData(const std::string& strData, int32_t nKind, const std::string& strClientName,
                                void* pConnId)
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
        msg.strType = GetJsonString(msg.strData, ksu::kEnvelopeKeyType);
        msg.strRawData = msg.strData;
    }
    if (!IsSendRefused(pConnId, msg)) {
        PushMsg(msg);
    }
}

}  // namespace norva
