// Unit tests reach the core object's members through this friend.
#ifndef NORVA_IPC_PRIVATE_PROBE_H
#define NORVA_IPC_PRIVATE_PROBE_H

#include "IpcPrivate.h"

// Hands out references to the core's own members, not copies, so a write through one, such as
// lowering a byte limit, changes the live object. No accessor takes a lock. The lists, the map and
// the plain drop counter therefore need a caller that holds the matching lock or knows that no
// other thread is using them. The references are good only as long as the core object exists.
struct CIpcPrivateProbe {
    static std::list<norva::IpcClientInfo>& Clients(norva::CIpcPrivate& core) { return core.m_lstClient; }
    static std::list<norva::IpcMsgInfoEx>& Msgs(norva::CIpcPrivate& core) { return core.m_msgQueue.m_lstItem; }
    static std::list<norva::IpcRawMsg>& RawMsgs(norva::CIpcPrivate& core) { return core.m_rawQueue.m_lstItem; }
    static ksu::CReadWriteLockUtil& ClientLock(norva::CIpcPrivate& core) { return core.m_clientLock; }
    static std::atomic<bool>& Stop(norva::CIpcPrivate& core) { return core.m_bStop; }
    // A plain integer, unlike the atomic counters below, so reading it while another thread writes
    // it is a data race.
    static uint64_t& MsgListDrop(norva::CIpcPrivate& core) { return core.m_msgQueue.m_nDropCount; }
    static std::atomic<uint64_t>& LoopCount(norva::CIpcPrivate& core) { return core.m_nLoopCount; }
    static std::atomic<uint64_t>& SendCount(norva::CIpcPrivate& core) { return core.m_nSendCount; }
    static std::atomic<uint64_t>& SendFail(norva::CIpcPrivate& core) { return core.m_nSendFail; }
    // Kept apart from the list: adding or erasing items through RawMsgs leaves this byte count as
    // it was.
    static std::atomic<uint64_t>& RawMsgBuffSize(norva::CIpcPrivate& core) { return core.m_rawQueue.m_nBytes; }
    static std::atomic<uint64_t>& MsgDropByQps(norva::CIpcPrivate& core) { return core.m_nMsgDropByQps; }
    static std::atomic<uint64_t>& RawQueueMaxBytes(norva::CIpcPrivate& core) { return core.m_nRawQueueMaxBytes; }
    static std::atomic<uint64_t>& MsgQueueMaxBytes(norva::CIpcPrivate& core) { return core.m_nMsgQueueMaxBytes; }
    static std::atomic<uint64_t>& RegMaxEntries(norva::CIpcPrivate& core) { return core.m_nRegMaxEntries; }
    static std::atomic<uint64_t>& RegMaxEntryBytes(norva::CIpcPrivate& core) { return core.m_nRegMaxEntryBytes; }
    static std::atomic<uint64_t>& RegMaxBytesPerUser(norva::CIpcPrivate& core) { return core.m_nRegMaxBytesPerUser; }
    // Looking up an unknown key with operator[] would insert an entry of 0 into the core's map;
    // find checks for absence without changing it.
    static std::map<std::string, uint64_t>& RegBytesByUser(norva::CIpcPrivate& core)
    {
        return core.m_mapRegBytesByUser;
    }

    // Runs the loop on the caller's own thread, so the call comes back only when run() returns.
    static void Run(norva::CIpcPrivate& core) { core.run(); }
    static int InitTransport(norva::CIpcPrivate& core) { return core.InitTransport(); }
    static bool AddClient(norva::CIpcPrivate& core, CIpcClientPriIntf* pClient) { return core.AddClient(pClient); }
    static bool UpdateClientFilter(norva::CIpcPrivate& core, CIpcClientPriIntf* pClient,
                                   const std::set<std::string>& setMsgType, const std::set<std::string>& setClientName,
                                   bool bReg, bool bBlack)
    {
        return core.UpdateClientFilter(pClient, setMsgType, setClientName, bReg, bBlack);
    }
    // A connect event whose name has already been converted (e.g. to an empty name,
    // which the identity conversion of Linux never gives).
    static void ConnectConverted(norva::CIpcPrivate& core, void* pConnId, const std::string& strName)
    {
        core.OnClientConnected(pConnId, strName);
    }
};

#endif
