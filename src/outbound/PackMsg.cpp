// What one receiver gets of one message: a call for a virtual client, an item of
// the send batch for an IPC client.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "outbound/JsonEnvelope.h"

#include <string_view>

namespace {

// Sibling clients of the agent with wire rules of their own.
constexpr std::string_view kSilentClient = "Tessamerind";
constexpr std::string_view kNestedFormClient = "Brannoxet";
constexpr std::string_view kLocalScanType = "T_MSG_LOCAL_SCAN";
constexpr uint32_t kDataTypeMsg = 2;

// Written straight into the send item's string: one allocation per receiver.
void WriteWireBytes(const std::string& strClientName, const IpcMsgInfoEx& msg, std::string& strOut)
{
    if (!msg.strRawData.empty()) {
        strOut = msg.strRawData;
    } else if (msg.bDataEx && strClientName == kNestedFormClient && msg.strType != kLocalScanType) {
        strOut = BuildNestedJsonMsg(msg.strType, msg.strData);
    } else {
        BuildJsonMsg(msg.strType, msg.strData, strOut);
    }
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
    IpcSendItem& item = batch.emplace_back();
    item.pConnId = pClient->pConnId;
    WriteWireBytes(pClient->strClientName, msg, item.strPacked);
    if (item.strPacked.empty()) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLinePackedEmpty,
                                             "packed ipc message is empty, message type is %s", msg.strType.c_str());
    }
}
