// Compiled without UBSan's alignment check: it reads the byte-packed start record.
#include "FakeTransport.h"

#include "norvaProtocol/Wire.h"
#include "shim/SystemError.h"

#include <cstdio>

namespace norva::test::fake {

// The transport functions at the end of the file and the tests must meet in the same object, so
// both go through this one instance, made at first use.
CFakeTransport& CFakeTransport::Instance()
{
    static CFakeTransport instance;
    return instance;
}

// Clears the records, queued results, hooks, peers and stored callbacks in one locked step. With
// the init records gone, IpcInitServer has to run again before Connect, Data or Register can reach
// a callback.
void CFakeTransport::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    nInitResult = 0;
    nListenResult = 0;
    fnOnSend = nullptr;
    fnOnRelease = nullptr;
    m_vecCall.clear();
    m_vecInit.clear();
    m_vecListen.clear();
    m_vecSent.clear();
    m_vecSendResult.clear();
    m_vecRelease.clear();
    m_vecHanded.clear();
    m_pfnLog = nullptr;
    m_mapPeer.clear();
    fnMaySend = nullptr;
    fnMayReceive = nullptr;
    strPolicyError.clear();
    m_vecPolicyLoad.clear();
    m_nReceiveChecks = 0;
    m_vecQueryReply.clear();
    m_pfnQuery = nullptr;
}

std::vector<std::string> CFakeTransport::PolicyLoads() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecPolicyLoad;
}

size_t CFakeTransport::CountReceiveChecks() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nReceiveChecks;
}

std::vector<SentBlock> CFakeTransport::QueryReplies() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecQueryReply;
}

// Plays a client's query. SetServerQueryCallback must have stored a callback before, as the
// pointer is called unchecked.
void CFakeTransport::Query(void* pConnId, const std::string& strName) const
{
    PFN_IpcQuery pfnQuery = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only the copy is made under the lock. The callback may answer at once with
        // IpcServerSendQueryReply, which takes the same mutex and would deadlock if it were still
        // held.
        pfnQuery = m_pfnQuery;
    }
    pfnQuery(pConnId, strName.data(), static_cast<int>(strName.size()));
}

int CFakeTransport::RecordLoadPolicy(const char* pszPath, char* pszError, int nErrorLen)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A null path is recorded as an empty string, so the load still counts.
    m_vecPolicyLoad.push_back(pszPath != nullptr ? pszPath : "");
    // An empty strPolicyError means the load succeeds, and pszError is then left untouched.
    if (strPolicyError.empty()) {
        return 0;
    }
    // The text is cut to fit and stays terminated: with nErrorLen 8, at most 7 characters are
    // copied.
    std::snprintf(pszError, static_cast<size_t>(nErrorLen), "%s", strPolicyError.c_str());
    return -1;
}

bool CFakeTransport::AnswerMaySend(void* pConnId, const std::string& strType)
{
    std::function<bool(void*, const std::string&)> fnAnswer;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The hook is copied so that it runs without the mutex and may call the fake itself.
        fnAnswer = fnMaySend;
    }
    // Without a hook every type may be sent, so a test sets one only to deny something.
    return !fnAnswer || fnAnswer(pConnId, strType);
}

bool CFakeTransport::AnswerMayReceive(void* pConnId, const std::string& strType)
{
    std::function<bool(void*, const std::string&)> fnAnswer;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Counted before the hook is looked at, so checks that no hook answers are in the total as
        // well.
        ++m_nReceiveChecks;
        fnAnswer = fnMayReceive;
    }
    return !fnAnswer || fnAnswer(pConnId, strType);
}

void CFakeTransport::SetQueryCallback(PFN_IpcQuery pfnQuery)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pfnQuery = pfnQuery;
}

void CFakeTransport::RecordQueryReply(void* pConnId, const char* pData, int nLen)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The bytes are copied, so the record outlives the caller's buffer. A negative length is
    // recorded as an empty block.
    m_vecQueryReply.push_back(SentBlock{pConnId, std::string(pData, nLen > 0 ? static_cast<size_t>(nLen) : 0)});
}

void CFakeTransport::SetPeer(void* pConnId, const IpcPeerInfo& peer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_mapPeer[pConnId] = peer;
}

// When the connection has no peer set, the answer is false and peer keeps its old content.
bool CFakeTransport::GetPeer(void* pConnId, IpcPeerInfo& peer) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_mapPeer.find(pConnId);
    if (it == m_mapPeer.end()) {
        return false;
    }
    peer = it->second;
    return true;
}

IpcPeerInfo MakePeer(uint32_t nPid, uint32_t nUid, uint32_t nGid, uint64_t nConnectedAtMs)
{
    // Zeroes the fields that are not set below.
    IpcPeerInfo peer{};
    peer.nPid = nPid;
    peer.nUid = nUid;
    peer.nGid = nGid;
    peer.nConnectedAtMs = nConnectedAtMs;
    // The user name is made from the id: nUid 1000 gives "uid 1000".
    std::snprintf(peer.szUser, sizeof(peer.szUser), "uid %u", static_cast<unsigned>(nUid));
    return peer;
}

void CFakeTransport::QueueSendResults(std::vector<SendResult> vecResults)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Appended, so results queued by several calls are used up in the order they were given.
    m_vecSendResult.insert(m_vecSendResult.end(), vecResults.begin(), vecResults.end());
}

std::vector<std::string> CFakeTransport::Calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecCall;
}

size_t CFakeTransport::CountCalls(const std::string& strName) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t nCount = 0;
    for (const std::string& strCall : m_vecCall) {
        nCount += strCall == strName ? 1 : 0;
    }
    return nCount;
}

std::vector<InitRecord> CFakeTransport::Inits() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecInit;
}

std::vector<std::string> CFakeTransport::ListenNames() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecListen;
}

std::vector<SentBlock> CFakeTransport::Sent() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecSent;
}

PFN_IpcLog CFakeTransport::LogCallback() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pfnLog;
}

std::vector<DataBytes> CFakeTransport::Releases() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecRelease;
}

std::vector<DataBytes> CFakeTransport::Handed() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecHanded;
}

InitRecord CFakeTransport::LastInit() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Returned by value, so callers invoke its callbacks after the mutex is released. A later
    // IpcInitServer replaces the callbacks in use.
    return m_vecInit.empty() ? InitRecord{} : m_vecInit.back();
}

// Needs an earlier IpcInitServer, whose connect callback runs on the calling thread before this
// returns.
void CFakeTransport::Connect(void* pConnId, const std::string& strName) const
{
    LastInit().pfnConnect(pConnId, true, strName.data(), static_cast<int>(strName.size()));
}

void CFakeTransport::Disconnect(void* pConnId, const std::string& strName)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The peer goes before the callback runs, so a lookup made while the disconnect is handled
        // already fails.
        m_mapPeer.erase(pConnId);
    }
    LastInit().pfnConnect(pConnId, false, strName.data(), static_cast<int>(strName.size()));
}

// Notes how many bytes the server was given, in the same form as RecordRelease, so a test can
// compare Handed with Releases.
void CFakeTransport::RecordHanded(void* pConnId, const std::string& strBytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecHanded.push_back(DataBytes{pConnId, static_cast<int>(strBytes.size())});
}

void CFakeTransport::Data(void* pConnId, const std::string& strBytes)
{
    // Recorded before the callback, since the server may release the bytes while still inside it.
    RecordHanded(pConnId, strBytes);
    LastInit().pfnData(pConnId, strBytes.data(), static_cast<int>(strBytes.size()));
}

void CFakeTransport::DataEx(void* pConnId, const std::string& strBytes)
{
    RecordHanded(pConnId, strBytes);
    LastInit().pfnDataEx(pConnId, strBytes.data(), static_cast<int>(strBytes.size()));
}

namespace {

// As the real transport: per calling thread, for the callback that runs on it.
thread_local void* t_pVerdictConn = nullptr;
thread_local int t_nVerdict = ksu::IPC_REGISTER_ACCEPTED;

}  // namespace

// Plays a registration request and returns the verdict on it. The callback runs on this thread, so
// a verdict it gives reaches the thread's variables before the return.
int CFakeTransport::Register(void* pConnId, const std::string& strJson) const
{
    t_pVerdictConn = pConnId;
    // The registration handler reports only malformed and refused requests, so silence has to read
    // as accepted. The reset also keeps the previous request's verdict from showing through.
    t_nVerdict = ksu::IPC_REGISTER_ACCEPTED;
    LastInit().pfnRegister(pConnId, strJson.data(), static_cast<int>(strJson.size()));
    // Ends the time in which a verdict counts; one given later on this thread is ignored.
    t_pVerdictConn = nullptr;
    return t_nVerdict;
}

void CFakeTransport::RecordVerdict(void* pConnId, int nVerdict)
{
    // A verdict counts only during Register, on the same thread and for the same connection. The
    // null test is needed because t_pVerdictConn is null between requests and would match a null
    // pConnId.
    if (pConnId != nullptr && pConnId == t_pVerdictConn) {
        t_nVerdict = nVerdict;
    }
}

void CFakeTransport::Log(const char* pszText) const
{
    // LogCallback takes and frees the mutex, so the callback runs unlocked. Without a callback the
    // text is dropped.
    if (PFN_IpcLog pfnLog = LogCallback()) {
        pfnLog(pszText);
    }
}

void CFakeTransport::RecordCall(const std::string& strName)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecCall.push_back(strName);
}

void CFakeTransport::RecordInit(const InitRecord& record)
{
    // One lock covers both lists, so no reader finds the call without its record having been added
    // by the time the lock is free.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecCall.push_back("IpcInitServer");
    m_vecInit.push_back(record);
}

void CFakeTransport::RecordListen(const std::string& strName)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecCall.push_back("IpcServerListen");
    m_vecListen.push_back(strName);
}

void CFakeTransport::SetLogCallback(PFN_IpcLog pfnLog)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecCall.push_back("SetServerLogCallback");
    // Null is stored too, and turns Log into a no-op.
    m_pfnLog = pfnLog;
}

SendResult CFakeTransport::RecordSend(void* pConnId, const char* pData, int nLen)
{
    std::function<void(void*)> fnHook;
    // The outcome when no result is queued. After queueing A and B, three sends return A, B and
    // then {0, 0}.
    SendResult result{0, 0};
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecCall.push_back("IpsServerSendData");
        m_vecSent.push_back(SentBlock{pConnId, std::string(pData, nLen > 0 ? static_cast<size_t>(nLen) : 0)});
        if (!m_vecSendResult.empty()) {
            result = m_vecSendResult.front();
            m_vecSendResult.erase(m_vecSendResult.begin());
        }
        fnHook = fnOnSend;
    }
    // Runs unlocked after the block is recorded, so the hook can look at Sent and find this block,
    // or send again.
    if (fnHook) {
        fnHook(pConnId);
    }
    return result;
}

void CFakeTransport::RecordRelease(void* pConnId, int nLen)
{
    std::function<void(const DataBytes&)> fnHook;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecRelease.push_back(DataBytes{pConnId, nLen});
        fnHook = fnOnRelease;
    }
    // As with sends, the release is already in the list and the mutex free when the hook runs.
    if (fnHook) {
        fnHook(DataBytes{pConnId, nLen});
    }
}

}  // namespace norva::test::fake

using fake::CFakeTransport;

void SetServerLogCallback(PFN_IpcLog pfnLog) { CFakeTransport::Instance().SetLogCallback(pfnLog); }

int IpcInitServer(const IpcServerInitParam* pParam)
{
    CFakeTransport& transport = CFakeTransport::Instance();
    // pParam must not be null. Its fields are copied into the record, and the callbacks are later
    // called from there.
    transport.RecordInit(fake::InitRecord{pParam->nSize, pParam->bLowQps, pParam->strVersion, pParam->pfnConnect,
                                          pParam->pfnData, pParam->pfnRegister, pParam->pfnDataEx});
    // The init is recorded even when the test has chosen a failing result.
    return transport.nInitResult;
}

int IpcServerListen(const char* pszName)
{
    CFakeTransport& transport = CFakeTransport::Instance();
    transport.RecordListen(pszName != nullptr ? pszName : "");
    return transport.nListenResult;
}

int IpsServerSendData(void* pConnId, const char* pData, int nLen)
{
    const fake::SendResult result = CFakeTransport::Instance().RecordSend(pConnId, pData, nLen);
    // Set last, after the send hook has run, so nothing in the fake can overwrite the code before
    // the caller reads it with LastErrorCode.
    norva::shim::SetLastErrorCode(result.nLastError);
    return result.nResult;
}

void IpcServerReleaseData(void* pConnId, int nLen) { CFakeTransport::Instance().RecordRelease(pConnId, nLen); }

int IpcServerGetPeerInfo(void* pConnId, IpcPeerInfo* pInfo)
{
    IpcPeerInfo peer{};
    // A null pInfo or an unknown connection gives -1. The lookup fills a local, and the caller's
    // struct is written only on success.
    if (pInfo == nullptr || !CFakeTransport::Instance().GetPeer(pConnId, peer)) {
        return -1;
    }
    *pInfo = peer;
    return 0;
}
// Needs no instance: the verdict is kept per thread, not in the fake's shared state.
void IpcServerRegisterVerdict(void* pConnId, int nVerdict) { CFakeTransport::RecordVerdict(pConnId, nVerdict); }

int IpcServerLoadPolicy(const char* pszPath, char* pszError, int nErrorLen)
{
    return CFakeTransport::Instance().RecordLoadPolicy(pszPath, pszError, nErrorLen);
}

namespace {

std::string TypeOf(const char* pType, int nLen)
{
    // The type is taken by its length, without needing a terminator. Null or a length of 0 or less
    // becomes an empty type, which still reaches the hook.
    return pType != nullptr && nLen > 0 ? std::string(pType, static_cast<size_t>(nLen)) : std::string();
}

}  // namespace

int IpcServerMaySend(void* pConnId, const char* pType, int nLen)
{
    return CFakeTransport::Instance().AnswerMaySend(pConnId, TypeOf(pType, nLen)) ? 1 : 0;
}

int IpcServerMayReceive(void* pConnId, const char* pType, int nLen)
{
    return CFakeTransport::Instance().AnswerMayReceive(pConnId, TypeOf(pType, nLen)) ? 1 : 0;
}

void SetServerQueryCallback(PFN_IpcQuery pfnQuery) { CFakeTransport::Instance().SetQueryCallback(pfnQuery); }

int IpcServerSendQueryReply(void* pConnId, const char* pData, int nLen)
{
    CFakeTransport::Instance().RecordQueryReply(pConnId, pData, nLen);
    // Reports success whatever was recorded.
    return 0;
}

// Only the call is recorded. The callbacks from the last init stay in place, so a test can still
// deliver events after the shutdown.
void IpcShutdownServer() { CFakeTransport::Instance().RecordCall("IpcShutdownServer"); }

void IpcFreeServer() { CFakeTransport::Instance().RecordCall("IpcFreeServer"); }
