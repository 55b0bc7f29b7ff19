// The worker's outbound step: one queued message to every client that takes it.
#include "IpcPrivate.h"

#include "outbound/SendBatch.h"

#include <list>

// Lock order: the queue's mutex is released before the table is held, and the
// sends come after the table is released. Virtual clients are called during the
// walk, so they may queue messages (the mutex is free) but not touch the table.
bool CIpcPrivate::DispatchMsg()
{
    // The front node is moved out whole, so the record is neither copied nor
    // freed under the mutex.
    std::list<IpcMsgInfoEx> lstTaken;
    {
        ksu::CMutexLockUtil guard(m_msgMutex);
        if (m_lstMsg.empty()) {
            return false;
        }
        lstTaken.splice(lstTaken.end(), m_lstMsg, m_lstMsg.begin());
        m_nMsgBuffBytes -= MsgBytes(lstTaken.front());
    }
    const IpcMsgInfoEx& msg = lstTaken.front();
    IpcSendBatch batch;
    {
        ksu::CReadLockUtil guard(m_clientLock);
        size_t nEntriesLeft = m_lstClient.size();
        for (const IpcClientInfo& info : m_lstClient) {
            if (IsDeliverable(info, msg)) {
                ReserveSendBatch(batch, *info.pClientIntf, nEntriesLeft);
                PackMsg(info.pClientIntf, msg, batch);
            }
            --nEntriesLeft;
        }
    }
    SendPackedMsg(batch);
    return true;
}
