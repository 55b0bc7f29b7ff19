// What the receivers of one message get: a call for a virtual client, an item of
// the send batch for an IPC client.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "outbound/JsonEnvelope.h"

#include <cinttypes>
#include <cstdint>
#include <exception>
#include <string_view>

namespace norva {

namespace {

// Sibling clients of the agent with wire rules of their own.
constexpr std::string_view kSilentClient = "Tessamerind";
constexpr std::string_view kNestedFormClient = "Brannoxet";
constexpr std::string_view kLocalScanType = "T_MSG_LOCAL_SCAN";
constexpr uint32_t kDataTypeMsg = 2;
constexpr uint64_t kReceiverFaultLogEvery = 1000;

bool GetsNestedForm(const std::string& strClientName, const IpcMsgInfoEx& msg)
{
    return msg.strRawData.empty() && msg.bDataEx && strClientName == kNestedFormClient && msg.strType != kLocalScanType;
}

// Each form is packed once per message, for its first receiver.
const std::string* WireBytes(const std::string& strClientName, const IpcMsgInfoEx& msg, IpcSendBatch& batch)
{
    if (GetsNestedForm(strClientName, msg)) {
        if (!batch.pNestedForm) {
            batch.pNestedForm = MakePackedBytes(BuildNestedJsonMsg(msg.strType, msg.strData));
        }
        return batch.pNestedForm.get();
    }
    if (!batch.pCommonForm) {
        batch.pCommonForm =
            MakePackedBytes(msg.strRawData.empty() ? BuildJsonMsg(msg.strType, msg.strData) : msg.strRawData);
    }
    return batch.pCommonForm.get();
}

// A batch never holds more items than there are entries left to walk, so the
// first IPC receiver sizes it once for all of them; a message that only virtual
// clients receive allocates no batch at all.
void ReserveSendBatch(IpcSendBatch& batch, const CIpcClientPriIntf& client, size_t nEntriesLeft)
{
    if (client.pConnId != nullptr && batch.vecItem.capacity() == 0) {
        batch.vecItem.reserve(nEntriesLeft);
    }
}

void CallVirtualClient(CIpcClientPriIntf& client, const IpcMsgInfoEx& msg)
{
    if (msg.nDataType == kDataTypeMsg) {
        client.IpcRecvMsg(msg);
    } else {
        client.IpcRecvData(msg.nDataType, msg.strRawData.c_str(), static_cast<int>(msg.strRawData.size()));
    }
}

// A receiver that throws for every message would log at the message rate: one
// line per 1000, keyed to the metrics total.
void CountReceiverFault(const std::string& strClient, const char* pszWhat)
{
    const uint64_t nTotal = CMtIntf::AddExceptonInfo("virtual_client_exception", 1, true, true);
    if (nTotal % kReceiverFaultLogEvery == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_ERROR, norva::kLogFile, norva::kLineVirtualClientThrew,
                                             "virtual client %s threw from its receiver: %s (total %" PRIu64 ")",
                                             strClient.c_str(), pszWhat, nTotal);
    }
}

void CallVirtualClientContained(CIpcClientPriIntf& client, const IpcMsgInfoEx& msg)
{
    try {
        CallVirtualClient(client, msg);
    } catch (const std::exception& error) {
        CountReceiverFault(client.strClientName, error.what());
    } catch (...) {
        CountReceiverFault(client.strClientName, "an exception of unknown type");
    }
}

}  // namespace

// The caller holds the client table shared, so the client stays alive here.
void CIpcPrivate::PackMsg(CIpcClientPriIntf* pClient, const IpcMsgInfoEx& msg, IpcSendBatch& batch,
                          ReceiverFaults eFaults)
{
    if (pClient == nullptr) {
        return;
    }
    if (pClient->pConnId == nullptr) {
        if (msg.bIpcMsg) {
            return;
        }
        if (eFaults == ReceiverFaults::kContain) {
            CallVirtualClientContained(*pClient, msg);
        } else {
            CallVirtualClient(*pClient, msg);
        }
        return;
    }
    if (IsQpsLimited(pClient, msg)) {
        ++m_nMsgDropByQps;
        return;
    }
    if (pClient->strClientName == kSilentClient) {
        return;
    }
    const std::string* pPacked = WireBytes(pClient->strClientName, msg, batch);
    batch.vecItem.push_back(IpcSendItem{pClient->pConnId, pPacked});
    if (pPacked->empty()) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLinePackedEmpty,
                                             "packed ipc message is empty, message type is %s", msg.strType.c_str());
    }
}

// Lock order: the table is held shared for the walk only; the caller sends the
// batch after it is released. Virtual clients are called during the walk, so they
// may queue messages but not touch the table.
bool CIpcPrivate::PackForClients(const IpcMsgInfoEx& msg, ClientRule pfnRule, IpcSendBatch& batch,
                                 ReceiverFaults eFaults)
{
    bool bPicked = false;
    ksu::CReadLockUtil guard(m_clientLock);
    size_t nEntriesLeft = m_lstClient.size();
    for (const IpcClientInfo& info : m_lstClient) {
        if (pfnRule(info, msg)) {
            bPicked = true;
            ReserveSendBatch(batch, *info.pClientIntf, nEntriesLeft);
            PackMsg(info.pClientIntf, msg, batch, eFaults);
        }
        --nEntriesLeft;
    }
    return bPicked;
}

}  // namespace norva
