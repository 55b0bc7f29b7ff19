// The worker's outbound step: one queued message to every client that takes it.
#include "IpcPrivate.h"

#include <utility>

// Lock order: the queue's mutex is released before the table is held, and the
// sends come after the table is released. Virtual clients are called during the
// walk, so they may queue messages (the mutex is free) but not touch the table.
bool CIpcPrivate::DispatchMsg()
{
    IpcMsgInfoEx msg;
    {
        ksu::CMutexLockUtil guard(m_msgMutex);
        if (m_lstMsg.empty()) {
            return false;
        }
        msg = std::move(m_lstMsg.front());
        m_lstMsg.pop_front();
    }
    IpcSendBatch batch;
    {
        ksu::CReadLockUtil guard(m_clientLock);
        for (const IpcClientInfo& info : m_lstClient) {
            if (IsDeliverable(info, msg)) {
                PackMsg(info.pClientIntf, msg, batch);
            }
        }
    }
    SendPackedMsg(batch);
    return true;
}
