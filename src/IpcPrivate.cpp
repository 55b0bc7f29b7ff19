// The core object's life, the server's start and stop, and the worker loop.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "norvaProtocol/Wire.h"
#include "platform/KsuIpc.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMonitor.h"

namespace norva {

namespace {

constexpr uint64_t kTickMs = 10;
constexpr uint64_t kLowQpsTickMs = 20;
constexpr const char* kWorkerName = "IpcPrivate";
constexpr int kHeartbeatTimeoutSeconds = 900;
constexpr uint64_t kBusyHeartbeatTicks = 7;
constexpr uint64_t kIdleHeartbeatTicks = 100;

// The count alone decides when idle, so 14 is due only after a busy turn, while 0 and 100 are due
// either way. At a 10 ms pause, idle heartbeats come at least a second apart.
bool IsHeartbeatDue(uint64_t nLoopCount, bool bBusy)
{
    return (bBusy && nLoopCount % kBusyHeartbeatTicks == 0) || nLoopCount % kIdleHeartbeatTicks == 0;
}

}  // namespace

void OnIpcLog(const char* pszText)
{
    if (pszText != nullptr) {
        ksu::CLogMessage::WriteLogMessage(pszText, ksu::KSU_LOG_INFO);
    }
}

CIpcPrivate::CIpcPrivate()
    : m_bStop(true), m_nLoopCount(0), m_nSendCount(0), m_nSendFail(0), m_nMsgDropByQps(0),
      m_nRawQueueMaxBytes(COnlineClientConf::kDefaultRawQueueMaxBytes),
      m_nMsgQueueMaxBytes(COnlineClientConf::kDefaultMsgQueueMaxBytes),
      m_nRegMaxEntries(COnlineClientConf::kDefaultRegMaxEntries),
      m_nRegMaxEntryBytes(COnlineClientConf::kDefaultRegMaxEntryBytes),
      m_nRegMaxBytesPerUser(COnlineClientConf::kDefaultRegMaxBytesPerUser)
{
    SetServerLogCallback(OnIpcLog);
    CMtIntf::RegMtInfoCallback(this);
}

CIpcPrivate::~CIpcPrivate()
{
    // A host that never stopped the server would otherwise leave the worker
    // running on freed memory and the transport calling into it.
    if (IsThreadRunning()) {
        StopWorkerAndTransport();
    }
    // Before the free, so the transport still knows the connections it counts.
    ClearRawQueue();
    IpcFreeServer();
    CMtIntf::UnRegMtInfoCallback(this);
    ClearClients();
}

bool CIpcPrivate::StartIPCServer()
{
    int nRet = InitTransport();
    ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineServerInit, "Server_Init: %d",
                                         nRet);
    if (nRet != 0) {
        return false;
    }
    // Limits are loaded before listening starts, so the first connection already meets the
    // configured values instead of the constructor's defaults.
    ReadLimitSettings();
    nRet = IpcServerListen(ksu::kIpcEndpointName);
    ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineServerListen,
                                         "Server_Listen: %d", nRet);
    if (nRet != 0) {
        return false;
    }
    // Must come before startThread: run() tests the flag before its first turn, and the
    // constructor and every stop leave it true, so the worker would end at once.
    m_bStop = false;
    return startThread();
}

bool CIpcPrivate::LoadPolicy(const std::string& strPath, std::string& strError)
{
    // Zeroed so that strError becomes empty if the loader fails without writing a text; on success
    // strError is left untouched.
    char szError[512] = {};
    if (IpcServerLoadPolicy(strPath.c_str(), szError, static_cast<int>(sizeof(szError))) == 0) {
        return true;
    }
    strError = szError;
    return false;
}

bool CIpcPrivate::StopIPCServer()
{
    // The worker is joined first, so no dispatch can still be using the client objects that
    // ClearClients deletes.
    StopWorkerAndTransport();
    ClearMsgQueue();
    ClearClients();
    return true;
}

void CIpcPrivate::ReadLimitSettings()
{
    m_nRawQueueMaxBytes = COnlineClientConf::GetRawQueueMaxBytes();
    m_nMsgQueueMaxBytes = COnlineClientConf::GetMsgQueueMaxBytes();
    m_nRegMaxEntries = COnlineClientConf::GetRegMaxEntries();
    m_nRegMaxEntryBytes = COnlineClientConf::GetRegMaxEntryBytes();
    m_nRegMaxBytesPerUser = COnlineClientConf::GetRegMaxBytesPerUser();
}

void CIpcPrivate::StopWorkerAndTransport()
{
    // The flag only ends the loop between turns, so the wait lasts until the current turn, pause
    // included, is over. The transport goes last because a turn may still send through it or give
    // bytes back.
    m_bStop = true;
    waitForThreadFinish();
    IpcShutdownServer();
}

void CIpcPrivate::ClearMsgQueue() { m_msgQueue.TakeAll(); }

void CIpcPrivate::ClearClients()
{
    ksu::CWriteLockUtil guard(m_clientLock);
    for (IpcClientInfo& info : m_lstClient) {
        // The table owns only the IPC clients' objects; a virtual client loses its entry here but
        // its object is left alone.
        if (info.pClientIntf->bIpcClient) {
            delete info.pClientIntf;
        }
    }
    m_lstClient.clear();
    // The booked bytes belong to the entries just removed; kept, they would count against the same
    // users after a restart.
    m_mapRegBytesByUser.clear();
}

CIpcPrivate::WorkerState CIpcPrivate::BeginWorker()
{
    ksu::CLogMessage::WriteLogMessage("norvaIpc::run Enter", ksu::KSU_LOG_INFO);
    // Chosen once per worker start, so a change of mode reaches the pause only at the next start.
    const uint64_t nInterval = IsLowQpsMode() ? kLowQpsTickMs : kTickMs;
    ksu::CThreadUtil::SetThreadName(kWorkerName);
    return WorkerState{nInterval, static_cast<uint32_t>(ksu::CThreadUtil::GetCurrentThreadId()), false};
}

void CIpcPrivate::WorkerTurn(WorkerState& state)
{
    const uint64_t nLoopCount = m_nLoopCount.load();
    CMonitor* pMonitor = CSingleton<CMonitor>::GetInstance();
    if (pMonitor != nullptr && IsHeartbeatDue(nLoopCount, state.bBusy)) {
        pMonitor->SetThreadHeartbeat(state.nThreadId, kWorkerName, kHeartbeatTimeoutSeconds);
    }
    m_nLoopCount.store(nLoopCount + 1);

    // Decoding comes before dispatch, so a block that arrives while the outbound queue is empty
    // can go out in the same turn.
    if (PopRawMsg() && (pMonitor = CSingleton<CMonitor>::GetInstance()) != nullptr) {
        pMonitor->SleepByCpuUsage();
    }
    state.bBusy = DispatchMsg();
    // The pause follows busy turns too: with one block per turn, intake stays below about 100
    // blocks a second at 10 ms, or 50 at 20 ms.
    ksu::CToolUtil::msleep(state.nIntervalMs);
}

void CIpcPrivate::run()
{
    WorkerState state = BeginWorker();
    while (!m_bStop) {
        WorkerTurn(state);
    }
}

}  // namespace norva
