// The worker's outbound step: one queued message to every client that takes it.
#include "IpcPrivate.h"

#include <list>

// The queue's mutex is released before the table is held.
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
    IpcSendBatch batch;
    PackForClients(lstTaken.front(), IsDeliverable, batch);
    SendPackedMsg(batch);
    return true;
}
