// The transport's connection events: an IPC client object per connection, made
// at connect and destroyed at disconnect or when its connection id comes again.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/KsuIpc.h"

#include <cassert>
#include <cstring>
#include <memory>

namespace norva {

namespace {

constexpr const char* kCounterEmptyName = "empty_ipc_name";
constexpr const char* kCounterRepeatId = "repeat_ipc_fd";
constexpr const char* kNetworkNotifyType = "T_MSG_IPC_NETWORK_NOTIFY";
constexpr const char* kProtocolClientName = "protocol_ipc_client";
// Lists this large, once freed, are given back to the system, not kept by the
// allocator for the next client.
constexpr uint64_t kReleaseAfterBytes = uint64_t{1} << 20;

std::list<IpcClientInfo>::iterator FindConnection(std::list<IpcClientInfo>& lstClient, void* pConnId)
{
    auto it = lstClient.begin();
    while (it != lstClient.end() && it->pClientIntf->pConnId != pConnId) {
        ++it;
    }
    return it;
}

// The entry of a connection id that comes again goes, subscriptions and all.
void RemoveRepeatedConnection(std::list<IpcClientInfo>& lstClient, std::list<IpcClientInfo>::iterator it, void* pConnId)
{
    CIpcClientPriIntf* pOld = it->pClientIntf;
    ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRepeatClient,
                                         "remove repeat ipc %s, id is %p", pOld->strClientName.c_str(), pConnId);
    if (pOld->bIpcClient) {
        delete pOld;
    }
    lstClient.erase(it);
}

// The user the transport says the connection's peer runs as; "" when it does not know.
std::string PeerUser(void* pConnId)
{
    IpcPeerInfo peer{};
    if (IpcServerGetPeerInfo(pConnId, &peer) != 0) {
        return std::string();
    }
    return std::string(peer.szUser, strnlen(peer.szUser, sizeof(peer.szUser)));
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
    std::string strPeerUser = PeerUser(pConnId);
    std::unique_ptr<CIpcClientPriIntf> pClient(new CIpcClientPriIntf);
    pClient->pConnId = pConnId;
    pClient->strClientName = strName;
    pClient->bIpcClient = true;
    {
        ksu::CWriteLockUtil guard(m_clientLock);
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineNewClient,
                                             "New ClientConnectNotify : %s, id is %p", strName.c_str(), pConnId);
        const auto itOld = FindConnection(m_lstClient, pConnId);
        if (itOld != m_lstClient.end()) {
            ReturnRegBytes(*itOld);
            RemoveRepeatedConnection(m_lstClient, itOld, pConnId);
            pszCounter = kCounterRepeatId;
        }
        AddClient(pClient.release());  // the table owns it now
        IpcClientInfo& info = m_lstClient.back();
        info.setWhiteMsgType.insert(kNetworkNotifyType);
        info.setWhiteClient.insert(kProtocolClientName);
        info.strPeerUser = std::move(strPeerUser);
        BookRegBytes(info);
    }
    if (pszCounter != nullptr) {
        CMtIntf::AddExceptonInfo(pszCounter, 1, true, true);
    }
}

void CIpcPrivate::OnClientDisconnected(void* pConnId)
{
    IpcMsgInfoEx notice;
    bool bNotice = false;
    uint64_t nReturned = 0;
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
        nReturned = ReturnRegBytes(*it);
        m_lstClient.erase(it);
    }
    if (nReturned >= kReleaseAfterBytes) {
        ksu::CToolUtil::ReleaseFreeMemory();
    }
    // Queued after the table is released: the two locks are never held together.
    if (bNotice) {
        PushMsg(notice);
    }
}

}  // namespace norva
