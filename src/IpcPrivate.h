// The core object: client table, both queues, their locks, the counters, the
// worker thread and the statistics provider. One instance per process.
//
// Lock rule: no path holds two of m_clientLock and the mutexes of the two queues
// at once, except that a virtual client's receiver, called under the shared hold
// of m_clientLock, may queue messages (m_msgQueue). m_qpsMutex is taken only
// under a shared hold of m_clientLock and takes nothing else.
#ifndef NORVA_IPC_PRIVATE_H
#define NORVA_IPC_PRIVATE_H

#include "BoundedQueue.h"
#include "IpcTypes.h"
#include "platform/KsuUtil.h"
#include "platform/NorvaMt.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace norva {

struct RegisterRequest;

class CIpcPrivate : public CSingleton<CIpcPrivate>, public ksu::CThreadUtil, public IMtInfo {
    friend class CSingleton<CIpcPrivate>;

public:
    // Lifecycle (IpcPrivate.cpp).
    bool StartIPCServer();
    bool StopIPCServer();

    // Client table and connection events (registry/).
    void ClientConnectNotify(void* pConnId, bool bConnected, const char* pszName, int32_t nLen);
    // The same for an id already known not to be null (the transport's callback).
    void HandleConnectEvent(void* pConnId, bool bConnected, const char* pszName, int32_t nLen);
    bool RegVirtualClient(CIpcClientPriIntf* pClient);
    void UnRegVirtualClient(CIpcClientPriIntf* pClient);
    bool IsClientEmpty();

    // Subscriptions and registration (registry/).
    bool RegClientMsg(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                      const std::set<std::string>& setClientName, bool bReg, bool bBlack);
    void HandleRegisterRequest(void* pConnId, const char* pData, int32_t nLen);
    static bool IsDeliverable(const IpcClientInfo& info, const IpcMsgInfoEx& msg);

    // Who is connected (registry/ClientSnapshot.cpp), and the list query's answer.
    std::vector<IpcClientSnapshot> GetClientSnapshot();
    void AnswerListQuery(void* pConnId, const std::string& strName);
    bool LoadPolicy(const std::string& strPath, std::string& strError);

    // Outbound queue and dispatch (outbound/).
    void SendIpcMsg(const std::string& strSrcClient, const std::string& strType, const std::string& strData);
    void SendIpcMsg(const std::string& strSrcClient, const std::string& strRawData);
    bool WriteToClient(const std::string& strSrcClient, const std::string& strDstClient, const std::string& strType,
                       const std::string& strData);
    bool WriteToClient(const std::string& strSrcClient, const std::string& strDstClient, const std::string& strRawData);
    void PushMsg(const IpcMsgInfoEx& msg);
    bool DispatchMsg();

    // Packing and sending (outbound/).
    void PackMsg(CIpcClientPriIntf* pClient, const IpcMsgInfoEx& msg, IpcSendBatch& batch, ReceiverFaults eFaults);
    // Inline, so that a receiver without a limit, the common case, costs no call.
    bool IsQpsLimited(CIpcClientPriIntf* pClient, const IpcMsgInfoEx& msg)
    {
        return pClient->nQps > 0 && !msg.bIgnoreQps && CountInQpsWindow(pClient);
    }
    bool SendPackedMsg(const IpcSendBatch& batch);
    // Packs the message for every entry the rule picks; true when one was picked.
    using ClientRule = bool (*)(const IpcClientInfo& info, const IpcMsgInfoEx& msg);
    bool PackForClients(const IpcMsgInfoEx& msg, ClientRule pfnRule, IpcSendBatch& batch, ReceiverFaults eFaults);

    // Raw intake and inbound decoding (inbound/).
    void PushRawMsg(void* pConnId, const char* pData, int32_t nLen, int32_t nKind);
    bool PopRawMsg();
    // pConnId: the sender's connection, whose peer the send policy checks.
    void HandleIpcData(const std::string& strData, int32_t nKind, const std::string& strClientName, void* pConnId);

    // Statistics report (stats/).
    bool GetMtInfo(std::map<std::string, std::string>& mapInfo) override;

    // The worker loop's two steps (IpcPrivate.cpp): run() makes the state on its
    // thread, then takes one turn after another until stopped. A turn: the
    // heartbeat when due, one raw message decoded, one message dispatched, the
    // pause. bBusy is whether the last turn dispatched one.
    struct WorkerState {
        uint64_t nIntervalMs;
        uint32_t nThreadId;
        bool bBusy;
    };
    WorkerState BeginWorker();
    void WorkerTurn(WorkerState& state);

protected:
    // The worker loop (IpcPrivate.cpp).
    void run() override;

private:
    CIpcPrivate();
    ~CIpcPrivate() override;

    bool AddClient(CIpcClientPriIntf* pClient);
    // The rate limit's window step for a limited client (outbound/QpsLimit.cpp).
    bool CountInQpsWindow(CIpcClientPriIntf* pClient);
    // The halves of ClientConnectNotify; strName is the converted name.
    void OnClientConnected(void* pConnId, const std::string& strName);
    void OnClientDisconnected(void* pConnId);
    bool UpdateClientFilter(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                            const std::set<std::string>& setClientName, bool bReg, bool bBlack);
    // Caller holds m_clientLock exclusively.
    void ApplyRegisterRequest(void* pConnId, const RegisterRequest& request);
    // The per-user books of list bytes (registry/RegistrationBudget.cpp); the
    // caller holds m_clientLock exclusively.
    // The connection's entry when the request would take its user past the budget.
    const IpcClientInfo* FindOverUserBudget(void* pConnId, const RegisterRequest& request) const;
    void BookRegBytes(IpcClientInfo& info);
    uint64_t ReturnRegBytes(const IpcClientInfo& info);
    void LogFilterItems(const CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                        const std::set<std::string>& setClientName, bool bReg, bool bBlack);
    int InitTransport();
    static bool IsLowQpsMode();
    void ReadLimitSettings();
    void ClearClients();
    void ClearMsgQueue();
    void ClearRawQueue();
    void StopWorkerAndTransport();

    ksu::CReadWriteLockUtil m_clientLock;
    std::list<IpcClientInfo> m_lstClient;
    // Its drop count is "ipc_msg_list_drop", reset by each statistics report.
    CBoundedQueue<IpcMsgInfoEx, MsgBytes> m_msgQueue;
    std::atomic<bool> m_bStop;
    std::atomic<uint64_t> m_nLoopCount;
    std::atomic<uint64_t> m_nSendCount;
    std::atomic<uint64_t> m_nSendFail;
    std::atomic<uint64_t> m_nMsgDropByQps;
    CBoundedQueue<IpcRawMsg, RawMsgBytes> m_rawQueue;
    // Makes each client's rate-limit step one atomic step (see IsQpsLimited).
    ksu::CMutexUtil m_qpsMutex;
    // Read when the server starts listening (ReadLimitSettings), the defaults
    // before; atomic because host threads queue messages meanwhile.
    std::atomic<uint64_t> m_nRawQueueMaxBytes;
    std::atomic<uint64_t> m_nMsgQueueMaxBytes;
    std::atomic<uint64_t> m_nRegMaxEntries;
    std::atomic<uint64_t> m_nRegMaxEntryBytes;
    std::atomic<uint64_t> m_nRegMaxBytesPerUser;
    // List bytes held per peer user, under m_clientLock.
    std::map<std::string, uint64_t> m_mapRegBytesByUser;
};

// Transport callbacks, installed by StartIPCServer.
void OnIpcLog(const char* pszText);
void OnIpcConnect(void* pConnId, bool bConnected, const char* pszName, int nNameLen);
void OnIpcData(void* pConnId, const char* pData, int nLen);
void OnIpcDataEx(void* pConnId, const char* pData, int nLen);
void OnIpcRegister(void* pConnId, const char* pData, int nLen);
void OnIpcQuery(void* pConnId, const char* pArg, int nLen);
// Gives a data callback's bytes back to the transport (inbound/HandleIpcData.cpp).
void GiveBack(void* pConnId, int nLen);

}  // namespace norva

#endif
