// The transport's connection events: an IPC client object per connection, made
// at connect and destroyed at disconnect or when its connection id comes again.
#include "IpcPrivate.h"

#include "LogLines.h"

#include <cassert>
#include <memory>

namespace norva {

namespace {

constexpr const char* kCounterEmptyName = "empty_ipc_name";
constexpr const char* kCounterRepeatId = "repeat_ipc_fd";
constexpr const char* kNetworkNotifyType = "T_MSG_IPC_NETWORK_NOTIFY";
constexpr const char* kProtocolClientName = "protocol_ipc_client";

std::list<IpcClientInfo>::iterator FindConnection(std::list<IpcClientInfo>& lstClient, void* pConnId)
{
    auto it = lstClient.begin();
    while (it != lstClient.end() && it->pClientIntf->pConnId != pConnId) {
        ++it;
    }
    return it;
}

// The entry of a connection id that comes again goes, subscriptions and all.
bool RemoveRepeatedConnection(std::list<IpcClientInfo>& lstClient, void* pConnId)
{
    auto it = FindConnection(lstClient, pConnId);
    if (it == lstClient.end()) {
        return false;
    }
    CIpcClientPriIntf* pOld = it->pClientIntf;
    ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRepeatClient,
                                         "remove repeat ipc %s, id is %p", pOld->strClientName.c_str(), pConnId);
    if (pOld->bIpcClient) {
        delete pOld;
    }
    lstClient.erase(it);
    return true;
}

}  // namespace

// An event with a null id changes nothing, without a line.
void OnIpcConnect(void* pConnId, bool bConnected, const char* pszName, int nNameLen)
{
    CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance();
    if (pCore != nullptr && pConnId != nullptr) {
        pCore->HandleConnectEvent(pConnId, bConnected, pszName, nNameLen);
    }
}

// The entry for callers other than the transport: a null id is logged.
void CIpcPrivate::ClientConnectNotify(void* pConnId, bool bConnected, const char* pszName, int32_t nLen)
{
    if (pConnId == nullptr) {
        ksu::CLogMessage::WriteLogMessage("pClient is NULL.", ksu::KSU_LOG_ERROR);
        return;
    }
    HandleConnectEvent(pConnId, bConnected, pszName, nLen);
}

// A connect event without a name changes nothing.
void CIpcPrivate::HandleConnectEvent(void* pConnId, bool bConnected, const char* pszName, int32_t nLen)
{
    assert(pConnId != nullptr);
    if (!bConnected) {
        OnClientDisconnected(pConnId);
    } else if (pszName != nullptr && nLen > 0) {
        // The name's bytes are taken whole, NUL bytes included.
        OnClientConnected(pConnId, ksu::CStringUtil::utf8_s2s(std::string(pszName, static_cast<size_t>(nLen))));
    }
}

void CIpcPrivate::OnClientConnected(void* pConnId, const std::string& strName)
{
    const char* pszCounter = strName.empty() ? kCounterEmptyName : nullptr;
    std::unique_ptr<CIpcClientPriIntf> pClient(new CIpcClientPriIntf);
    pClient->pConnId = pConnId;
    pClient->strClientName = strName;
    pClient->bIpcClient = true;
    {
        ksu::CWriteLockUtil guard(m_clientLock);
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineNewClient,
                                             "New ClientConnectNotify : %s, id is %p", strName.c_str(), pConnId);
        if (RemoveRepeatedConnection(m_lstClient, pConnId)) {
            pszCounter = kCounterRepeatId;
        }
        AddClient(pClient.release());  // the table owns it now
        IpcClientInfo& info = m_lstClient.back();
        info.setWhiteMsgType.insert(kNetworkNotifyType);
        info.setWhiteClient.insert(kProtocolClientName);
    }
    if (pszCounter != nullptr) {
        CMtIntf::AddExceptonInfo(pszCounter, 1, true, true);
    }
}

void CIpcPrivate::OnClientDisconnected(void* pConnId)
{
    IpcMsgInfoEx notice;
    bool bNotice = false;
    {
        ksu::CWriteLockUtil guard(m_clientLock);
        auto it = FindConnection(m_lstClient, pConnId);
        if (it == m_lstClient.end()) {
            return;
        }
        CIpcClientPriIntf* pClient = it->pClientIntf;
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineClientDisconnect,
                                             "ClientDisConnectNotify : %s, id is %p", pClient->strClientName.c_str(),
                                             pConnId);
        if (pClient->bIpcClient) {
            notice.nDataType = 0;
            notice.strSrcClient = pClient->strClientName;
            notice.strRawData = pClient->strClientName;
            bNotice = true;
            delete pClient;
        }
        m_lstClient.erase(it);
    }
    // Queued after the table is released: the two locks are never held together.
    if (bNotice) {
        PushMsg(notice);
    }
}

}  // namespace norva
