// Unit tests reach the core object's members through this friend.
#ifndef NORVA_IPC_PRIVATE_PROBE_H
#define NORVA_IPC_PRIVATE_PROBE_H

#include "IpcPrivate.h"

// Hands tests direct references to the core's client list, queues, counters, limits and stop flag,
// and forwards calls to its internal steps. The references point into the core itself, so a write
// through one changes the live object, and none may be used after the core is gone. Nothing here
// takes a lock, so a test that touches the lists while other threads use the core has to arrange
// the locking itself.
struct CIpcPrivateProbe {
    static std::list<IpcClientInfo>& Clients(CIpcPrivate& core) { return core.m_lstClient; }
    static std::list<IpcMsgInfoEx>& Msgs(CIpcPrivate& core) { return core.m_msgQueue.m_lstItem; }
    static std::list<IpcRawMsg>& RawMsgs(CIpcPrivate& core) { return core.m_rawQueue.m_lstItem; }
    static ksu::CReadWriteLockUtil& ClientLock(CIpcPrivate& core) { return core.m_clientLock; }
    static std::atomic<bool>& Stop(CIpcPrivate& core) { return core.m_bStop; }
    // A plain integer, unlike the atomic counters below, so reading it while another thread
    // changes it is a data race.
    static uint64_t& MsgListDrop(CIpcPrivate& core) { return core.m_msgQueue.m_nDropCount; }
    static std::atomic<uint64_t>& LoopCount(CIpcPrivate& core) { return core.m_nLoopCount; }
    static std::atomic<uint64_t>& SendCount(CIpcPrivate& core) { return core.m_nSendCount; }
    static std::atomic<uint64_t>& SendFail(CIpcPrivate& core) { return core.m_nSendFail; }
    // Held apart from the list that RawMsgs returns: adding or erasing items there by hand leaves
    // this byte count as it was.
    static std::atomic<uint64_t>& RawMsgBuffSize(CIpcPrivate& core) { return core.m_rawQueue.m_nBytes; }
    static std::atomic<uint64_t>& MsgDropByQps(CIpcPrivate& core) { return core.m_nMsgDropByQps; }
    static std::atomic<uint64_t>& RawQueueMaxBytes(CIpcPrivate& core) { return core.m_nRawQueueMaxBytes; }
    static std::atomic<uint64_t>& MsgQueueMaxBytes(CIpcPrivate& core) { return core.m_nMsgQueueMaxBytes; }
    static std::atomic<uint64_t>& RegMaxEntries(CIpcPrivate& core) { return core.m_nRegMaxEntries; }
    static std::atomic<uint64_t>& RegMaxEntryBytes(CIpcPrivate& core) { return core.m_nRegMaxEntryBytes; }

    // Runs on the calling thread and returns only when run() does.
    static void Run(CIpcPrivate& core) { core.run(); }
    static int InitTransport(CIpcPrivate& core) { return core.InitTransport(); }
    static bool AddClient(CIpcPrivate& core, CIpcClientPriIntf* pClient) { return core.AddClient(pClient); }
    static bool UpdateClientFilter(CIpcPrivate& core, CIpcClientPriIntf* pClient,
                                   const std::set<std::string>& setMsgType, const std::set<std::string>& setClientName,
                                   bool bReg, bool bBlack)
    {
        return core.UpdateClientFilter(pClient, setMsgType, setClientName, bReg, bBlack);
    }
    // A connect event whose name has already been converted (e.g. to an empty name,
    // which the identity conversion of Linux never gives).
    static void ConnectConverted(CIpcPrivate& core, void* pConnId, const std::string& strName)
    {
        core.OnClientConnected(pConnId, strName);
    }
};

#endif
