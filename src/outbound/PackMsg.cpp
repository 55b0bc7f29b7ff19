// What one receiver gets of one message: a call for a virtual client, an item of
// the send batch for an IPC client.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "outbound/JsonEnvelope.h"

namespace {

// Sibling clients of the agent with wire rules of their own.
constexpr const char* kSilentClient = "Tessamerind";
constexpr const char* kNestedFormClient = "Brannoxet";
constexpr const char* kLocalScanType = "T_MSG_LOCAL_SCAN";
constexpr uint32_t kDataTypeMsg = 2;

std::string WireBytes(const std::string& strClientName, const IpcMsgInfoEx& msg)
{
    if (!msg.strRawData.empty()) {
        return msg.strRawData;
    }
    if (msg.bDataEx && strClientName == kNestedFormClient && msg.strType != kLocalScanType) {
        return BuildNestedJsonMsg(msg.strType, msg.strData);
    }
    return BuildJsonMsg(msg.strType, msg.strData);
}

void CallVirtualClient(CIpcClientPriIntf& client, const IpcMsgInfoEx& msg)
{
    if (msg.bIpcMsg) {
        return;
    }
    if (msg.nDataType == kDataTypeMsg) {
        client.IpcRecvMsg(msg);
    } else {
        client.IpcRecvData(msg.nDataType, msg.strRawData.c_str(), static_cast<int>(msg.strRawData.size()));
    }
}

}  // namespace

// The caller holds the client table shared, so the client stays alive here.
void CIpcPrivate::PackMsg(CIpcClientPriIntf* pClient, const IpcMsgInfoEx& msg, IpcSendBatch& batch)
{
    if (pClient == nullptr) {
        return;
    }
    if (pClient->pConnId == nullptr) {
        CallVirtualClient(*pClient, msg);
        return;
    }
    if (IsQpsLimited(pClient, msg)) {
        ++m_nMsgDropByQps;
        return;
    }
    if (pClient->strClientName == kSilentClient) {
        return;
    }
    batch.push_back(IpcSendItem{pClient->pConnId, WireBytes(pClient->strClientName, msg)});
    if (batch.back().strPacked.empty()) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLinePackedEmpty,
                                             "packed ipc message is empty, message type is %s",
                                             msg.strType.c_str());
    }
}
