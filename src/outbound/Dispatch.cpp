// The worker's outbound step: one queued message to every client that takes it.
#include "IpcPrivate.h"

#include <list>

namespace norva {

// The queue's mutex is released before the table is held.
bool CIpcPrivate::DispatchMsg()
{
    std::list<IpcMsgInfoEx> lstTaken;
    if (!m_msgQueue.PopFront(lstTaken)) {
        return false;
    }
    IpcSendBatch batch;
    PackForClients(lstTaken.front(), IsDeliverable, batch, ReceiverFaults::kContain);
    SendPackedMsg(batch);
    return true;
}

}  // namespace norva
