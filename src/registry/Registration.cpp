// A connected process changes its own lists and rate limit with a registration
// request, handled at once on the transport thread.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "norvaProtocol/Wire.h"
#include "platform/KsuIpc.h"
#include "registry/RegisterRequest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>

namespace norva {

namespace {

constexpr uint64_t kRefusalLogEvery = 1000;

// A setting past what size_t holds (32-bit builds) means no limit, not its low bits.
size_t SizeLimit(uint64_t nSetting) { return static_cast<size_t>(std::min<uint64_t>(nSetting, SIZE_MAX)); }

// What the chosen set would hold after a register.
size_t UnionSize(const std::set<std::string>& setHeld, const std::set<std::string>& setAdded)
{
    size_t nSize = setHeld.size();
    for (const std::string& strItem : setAdded) {
        nSize += setHeld.count(strItem) == 0 ? 1 : 0;
    }
    return nSize;
}

bool FitsAfterRegister(const IpcClientInfo& info, const RegisterRequest& request, size_t nMaxEntries)
{
    const std::set<std::string>& setTypes = request.bBlack ? info.setBlackMsgType : info.setWhiteMsgType;
    const std::set<std::string>& setNames = request.bBlack ? info.setBlackClient : info.setWhiteClient;
    return UnionSize(setTypes, request.setMsgType) <= nMaxEntries &&
           UnionSize(setNames, request.setClientName) <= nMaxEntries;
}

// The first entry of the connection that refuses the request, with the refusal
// set; null when every entry takes it. A refusal met while reading refuses all.
// Caller holds the client table.
const IpcClientInfo* FindRefusingEntry(const std::list<IpcClientInfo>& lstClient, void* pConnId,
                                       RegisterRequest& request, size_t nMaxEntries)
{
    for (const IpcClientInfo& info : lstClient) {
        if (info.pClientIntf->pConnId != pConnId) {
            continue;
        }
        if (request.eRefusal == RegisterRefusal::kNone && request.bReg &&
            !FitsAfterRegister(info, request, nMaxEntries)) {
            request.eRefusal = RegisterRefusal::kTooManyEntries;
        }
        if (request.eRefusal != RegisterRefusal::kNone) {
            return &info;
        }
    }
    return nullptr;
}

const char* RefusalText(RegisterRefusal eRefusal)
{
    switch (eRefusal) {
    case RegisterRefusal::kEntryTooLong: return "an entry too long";
    case RegisterRefusal::kUserBudget: return "its user's lists over their byte budget";
    default: return "too many entries in a list";
    }
}

uint64_t RefusalLimit(RegisterRefusal eRefusal, const RegisterLimits& limits, uint64_t nUserBudget)
{
    switch (eRefusal) {
    case RegisterRefusal::kEntryTooLong: return limits.nMaxEntryBytes;
    case RegisterRefusal::kUserBudget: return nUserBudget;
    default: return limits.nMaxEntries;
    }
}

// A client can repeat this at will: one line per 1000, keyed to the metrics total.
void CountRegisterRefused(const std::string& strClient, RegisterRefusal eRefusal, uint64_t nLimit)
{
    const uint64_t nTotal = CMtIntf::AddExceptonInfo("ipc_register_refused", 1, true, true);
    if (nTotal % kRefusalLogEvery == 1) {
        const char* pszWhy = RefusalText(eRefusal);
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRegisterRefused,
                                             "ipc client:%s register request refused: %s (limit %" PRIu64
                                             ", total %" PRIu64 ")",
                                             strClient.c_str(), pszWhy, nLimit, nTotal);
    }
}

}  // namespace

void OnIpcRegister(void* pConnId, const char* pData, int nLen)
{
    if (CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance()) {
        pCore->HandleRegisterRequest(pConnId, pData, nLen);
    }
}

// Malformed requests and unknown connections are ignored without a line: any
// connected process can send them; its client learns of a malformed or refused
// request from the transport's answer. A request that would take one of the
// connection's lists past the limits, or its peer user's lists past their byte
// budget, is refused whole, for every entry of the connection.
void CIpcPrivate::HandleRegisterRequest(void* pConnId, const char* pData, int32_t nLen)
{
    if (pConnId == nullptr || pData == nullptr || nLen <= 0) {
        return;
    }
    RegisterRequest request;
    const RegisterLimits limits{SizeLimit(m_nRegMaxEntries.load()), SizeLimit(m_nRegMaxEntryBytes.load())};
    if (!ParseRegisterRequest(pData, static_cast<size_t>(nLen), request, limits) &&
        request.eRefusal == RegisterRefusal::kNone) {
        IpcServerRegisterVerdict(pConnId, ksu::IPC_REGISTER_MALFORMED);
        return;
    }
    bool bRefused = false;
    std::string strClient;
    {
        ksu::CWriteLockUtil guard(m_clientLock);
        const IpcClientInfo* pRefusing = FindRefusingEntry(m_lstClient, pConnId, request, limits.nMaxEntries);
        if (pRefusing == nullptr) {
            pRefusing = FindOverUserBudget(pConnId, request);
            request.eRefusal = pRefusing != nullptr ? RegisterRefusal::kUserBudget : request.eRefusal;
        }
        if (pRefusing != nullptr) {
            bRefused = true;
            strClient = pRefusing->pClientIntf->strClientName;
        } else {
            ApplyRegisterRequest(pConnId, request);
        }
    }
    if (bRefused) {
        IpcServerRegisterVerdict(pConnId, ksu::IPC_REGISTER_OVER_LIMIT);
        CountRegisterRefused(strClient, request.eRefusal,
                             RefusalLimit(request.eRefusal, limits, m_nRegMaxBytesPerUser.load()));
    }
}

void CIpcPrivate::ApplyRegisterRequest(void* pConnId, const RegisterRequest& request)
{
    for (IpcClientInfo& info : m_lstClient) {
        CIpcClientPriIntf* pClient = info.pClientIntf;
        if (pClient->pConnId != pConnId) {
            continue;
        }
        LogFilterItems(pClient, request.setMsgType, request.setClientName, request.bReg, request.bBlack);
        UpdateClientFilter(pClient, request.setMsgType, request.setClientName, request.bReg, request.bBlack);
        BookRegBytes(info);
        if (request.nQps >= 0) {
            pClient->nQps = request.nQps;
            ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineRegisterQps,
                                                 "IPC client %s register to limit qps as %d",
                                                 pClient->strClientName.c_str(), request.nQps);
        }
    }
}

}  // namespace norva
