// A transport that records every call and lets a test play the transport's part:
// it sets the results and the last-error code, and invokes the callbacks.
#ifndef NORVA_FAKE_TRANSPORT_H
#define NORVA_FAKE_TRANSPORT_H

#include "platform/KsuIpc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace norva::test::fake {

struct InitRecord {
    uint16_t nSize;
    bool bLowQps;
    std::string strVersion;
    PFN_IpcConnect pfnConnect;
    PFN_IpcData pfnData;
    PFN_IpcData pfnRegister;
    PFN_IpcData pfnDataEx;
};

struct SentBlock {
    void* pConnId;
    std::string strBytes;
};

// One data or extended-data callback's bytes: handed to the core, or given back.
struct DataBytes {
    void* pConnId;
    int nLen;
    bool operator==(const DataBytes& other) const { return pConnId == other.pConnId && nLen == other.nLen; }
};

// What a send returns: 0 accepts; anything else refuses with nLastError as the
// system's last-error code.
struct SendResult {
    int nResult;
    int nLastError;
};

class CFakeTransport {
public:
    static CFakeTransport& Instance();
    void Reset();

    // Results the next calls give.
    int nInitResult = 0;
    int nListenResult = 0;
    // Consumed front first; once empty every send is accepted.
    void QueueSendResults(std::vector<SendResult> vecResults);
    // Runs inside IpsServerSendData before it answers (e.g. to race a send).
    std::function<void(void*)> fnOnSend;
    // Runs inside IpcServerReleaseData (e.g. to see what the core holds then).
    std::function<void(const DataBytes&)> fnOnRelease;
    // The policy's answers (unset: everything passes); called with the
    // connection and the type.
    std::function<bool(void*, const std::string&)> fnMaySend;
    std::function<bool(void*, const std::string&)> fnMayReceive;
    // IpcServerLoadPolicy fails with this text when it is not empty.
    std::string strPolicyError;

    // Recorded calls, in order: "SetServerLogCallback", "IpcInitServer",
    // "IpcServerListen", "IpsServerSendData", "IpcShutdownServer", "IpcFreeServer".
    std::vector<std::string> Calls() const;
    size_t CountCalls(const std::string& strName) const;
    std::vector<InitRecord> Inits() const;
    std::vector<std::string> ListenNames() const;
    std::vector<SentBlock> Sent() const;
    PFN_IpcLog LogCallback() const;
    // Every IpcServerReleaseData, in order; kept apart from Calls().
    std::vector<DataBytes> Releases() const;
    // Every data and extended-data callback made through Data and DataEx, in order.
    std::vector<DataBytes> Handed() const;

    // Who IpcServerGetPeerInfo says is at the other end of a connection, until
    // its Disconnect; an id without one is unknown to it.
    void SetPeer(void* pConnId, const IpcPeerInfo& peer);
    bool GetPeer(void* pConnId, IpcPeerInfo& peer) const;

    // The policy calls seen: the paths loaded, and each receive check made.
    std::vector<std::string> PolicyLoads() const;
    size_t CountReceiveChecks() const;
    // The answers the core gave to list queries, in order.
    std::vector<SentBlock> QueryReplies() const;

    // The transport's side: invoke the callbacks of the last init record.
    void Connect(void* pConnId, const std::string& strName) const;
    void Disconnect(void* pConnId, const std::string& strName);
    void Data(void* pConnId, const std::string& strBytes);
    void DataEx(void* pConnId, const std::string& strBytes);
    // The verdict the core gave inside the callback (IPC_REGISTER_ACCEPTED when none).
    int Register(void* pConnId, const std::string& strJson) const;
    void Log(const char* pszText) const;
    // A list query of the connection, through the installed handler.
    void Query(void* pConnId, const std::string& strName) const;

    // Called by the fake's transport functions.
    void RecordCall(const std::string& strName);
    void RecordInit(const InitRecord& record);
    void RecordListen(const std::string& strName);
    void SetLogCallback(PFN_IpcLog pfnLog);
    SendResult RecordSend(void* pConnId, const char* pData, int nLen);
    void RecordRelease(void* pConnId, int nLen);
    static void RecordVerdict(void* pConnId, int nVerdict);
    int RecordLoadPolicy(const char* pszPath, char* pszError, int nErrorLen);
    bool AnswerMaySend(void* pConnId, const std::string& strType);
    bool AnswerMayReceive(void* pConnId, const std::string& strType);
    void SetQueryCallback(PFN_IpcQuery pfnQuery);
    void RecordQueryReply(void* pConnId, const char* pData, int nLen);

private:
    InitRecord LastInit() const;
    void RecordHanded(void* pConnId, const std::string& strBytes);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecCall;
    std::vector<InitRecord> m_vecInit;
    std::vector<std::string> m_vecListen;
    std::vector<SentBlock> m_vecSent;
    std::vector<SendResult> m_vecSendResult;
    std::vector<DataBytes> m_vecRelease;
    std::vector<DataBytes> m_vecHanded;
    PFN_IpcLog m_pfnLog = nullptr;
    std::map<void*, IpcPeerInfo> m_mapPeer;
    std::vector<std::string> m_vecPolicyLoad;
    size_t m_nReceiveChecks = 0;
    std::vector<SentBlock> m_vecQueryReply;
    PFN_IpcQuery m_pfnQuery = nullptr;
};

// A peer record for SetPeer.
IpcPeerInfo MakePeer(uint32_t nPid, uint32_t nUid, uint32_t nGid, uint64_t nConnectedAtMs);

// Connection ids are opaque pointers; tests make them from small numbers.
inline void* ConnId(uintptr_t nId) { return reinterpret_cast<void*>(nId); }

}  // namespace norva::test::fake

// The tests' short name for the fakes.
namespace fake = norva::test::fake;

#endif
