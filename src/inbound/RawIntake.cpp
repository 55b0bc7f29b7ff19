// The transport's data callbacks and the bounded raw queue between them and the worker.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/KsuIpc.h"
#include "platform/NorvaConfig.h"

#include <atomic>
#include <utility>

namespace norva {

namespace {

constexpr int64_t kRawQueueBaseCount = 3000;
constexpr uint64_t kDropLogEvery = 1000;
constexpr const char* kReadThreadName = "ipc_server_read";

// Process-wide: only the first thread that brings data names itself.
std::atomic<bool> g_bReadThreadNamed{false};

void NameReadThreadOnce()
{
    if (!g_bReadThreadNamed.exchange(true)) {
        ksu::CThreadUtil::SetThreadName(kReadThreadName);
    }
}

// Virtual clients have a null connection id and never match. Caller holds the
// client table shared.
std::string FindClientName(const std::list<IpcClientInfo>& lstClient, void* pConnId)
{
    for (const IpcClientInfo& info : lstClient) {
        if (info.pClientIntf->pConnId == pConnId) {
            return info.pClientIntf->strClientName;
        }
    }
    return std::string();
}

void CountNamelessData(void* pConnId)
{
    ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRawNoClientName,
                                         "cant not find client name for ipc %p", pConnId);
    CMtIntf::AddExceptonInfo("recv_data_without_ipc_name", 1, true, true);
}

// One line per 1000 drops, keyed to the metrics library's running total.
void CountRawQueueDrop()
{
    const uint64_t nTotal = CMtIntf::AddExceptonInfo("ipc_raw_msg_list_drop", 1, true, true);
    if (nTotal % kDropLogEvery == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRawQueueDrop,
                                             "drop raw ipc message %u",
                                             static_cast<unsigned>(static_cast<uint32_t>(nTotal)));
    }
}

void PushToCore(void* pConnId, const char* pData, int nLen, int32_t nKind)
{
    if (CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance()) {
        pCore->PushRawMsg(pConnId, pData, nLen, nKind);
    } else {
        GiveBack(pConnId, nLen);
    }
}

}  // namespace

void OnIpcData(void* pConnId, const char* pData, int nLen) { PushToCore(pConnId, pData, nLen, IPC_RAW_KIND_DATA); }

void OnIpcDataEx(void* pConnId, const char* pData, int nLen) { PushToCore(pConnId, pData, nLen, IPC_RAW_KIND_DATA_EX); }

void CIpcPrivate::PushRawMsg(void* pConnId, const char* pData, int32_t nLen, int32_t nKind)
{
    NameReadThreadOnce();
    if (pData == nullptr || nLen <= 0 || pConnId == nullptr) {
        ksu::CLogMessage::WriteLogMessage("receive null ipc message", ksu::KSU_LOG_WARNING);
        GiveBack(pConnId, nLen);
        return;
    }
    IpcRawMsg raw;
    raw.strData.assign(pData, static_cast<size_t>(nLen));
    raw.pConnId = pConnId;
    raw.nKind = nKind;
    {
        ksu::CReadLockUtil guard(m_clientLock);
        raw.strClientName = FindClientName(m_lstClient, pConnId);
    }
    if (raw.strClientName.empty()) {
        GiveBack(pConnId, nLen);
        CountNamelessData(pConnId);
        return;
    }
    // Asked at every block, so a new configuration takes effect at once. A block
    // that would take the queue over its byte budget is dropped as one over the count.
    const int64_t nLimit = COnlineClientConf::CalcMaxCountWithQueueSizeRatio(kRawQueueBaseCount);
    if (m_rawQueue.Push(std::move(raw), nLimit, m_nRawQueueMaxBytes.load()) != 0) {
        GiveBack(pConnId, nLen);
        CountRawQueueDrop();
    }
}

// Records still waiting when the core goes are freed unhandled.
void CIpcPrivate::ClearRawQueue()
{
    for (const IpcRawMsg& raw : m_rawQueue.TakeAll()) {
        GiveBack(raw.pConnId, static_cast<int>(raw.strData.size()));
    }
}

}  // namespace norva
