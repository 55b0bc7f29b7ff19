// A connected process changes its own lists and rate limit with a registration
// request, handled at once on the transport thread.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "registry/RegisterRequest.h"

void OnIpcRegister(void* pConnId, const char* pData, int nLen)
{
    if (CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance()) {
        pCore->HandleRegisterRequest(pConnId, pData, nLen);
    }
}

// Malformed requests and unknown connections are ignored without a line: any
// connected process can send them.
void CIpcPrivate::HandleRegisterRequest(void* pConnId, const char* pData, int32_t nLen)
{
    if (pConnId == nullptr || pData == nullptr || nLen <= 0) {
        return;
    }
    RegisterRequest request;
    if (!ParseRegisterRequest(pData, static_cast<size_t>(nLen), request)) {
        return;
    }
    ksu::CWriteLockUtil guard(m_clientLock);
    for (IpcClientInfo& info : m_lstClient) {
        CIpcClientPriIntf* pClient = info.pClientIntf;
        if (pClient->pConnId != pConnId) {
            continue;
        }
        LogFilterItems(pClient, request.setMsgType, request.setClientName, request.bReg, request.bBlack);
        UpdateClientFilter(pClient, request.setMsgType, request.setClientName, request.bReg, request.bBlack);
        if (request.nQps >= 0) {
            pClient->nQps = request.nQps;
            ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineRegisterQps,
                                                 "IPC client %s register to limit qps as %d",
                                                 pClient->strClientName.c_str(), request.nQps);
        }
    }
}
