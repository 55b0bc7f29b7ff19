// The worker's outbound step: one queued message to every client that takes it.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/KsuIpc.h"

#include <list>

namespace norva {

namespace {

constexpr const char* kCounterReceiveRefused = "ipc_receive_refused";

// Receivers the policy kept the message from during this thread's walk.
thread_local uint64_t t_nWithheld = 0;

// The delivery test, then for an IPC client the receive policy: one check for
// each receiver the test lets through.
bool IsDeliverableUnderPolicy(const IpcClientInfo& info, const IpcMsgInfoEx& msg)
{
    if (!CIpcPrivate::IsDeliverable(info, msg)) {
        return false;
    }
    const CIpcClientPriIntf& client = *info.pClientIntf;
    if (!client.bIpcClient ||
        IpcServerMayReceive(client.pConnId, msg.strType.data(), static_cast<int>(msg.strType.size())) != 0) {
        return true;
    }
    ++t_nWithheld;
    return false;
}

// After the walk, with no lock held. Repeats at a sender's will: one line per 1000.
void CountWithheld(const IpcMsgInfoEx& msg)
{
    const uint64_t nWithheld = t_nWithheld;
    t_nWithheld = 0;
    if (nWithheld == 0) {
        return;
    }
    const uint64_t nTotal = CMtIntf::AddExceptonInfo(kCounterReceiveRefused, nWithheld, true, true);
    // Due when the count passed 1, 1001, 2001, ... with this message.
    const uint64_t nBefore = nTotal - nWithheld;
    if (nBefore == 0 || (nBefore - 1) / 1000 != (nTotal - 1) / 1000) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, kLogFile, kLineReceiveRefused,
                                             "policy: kept a message of type %s from %s away from %llu receivers "
                                             "(%llu withheld)",
                                             msg.strType.c_str(), msg.strSrcClient.c_str(),
                                             static_cast<unsigned long long>(nWithheld),
                                             static_cast<unsigned long long>(nTotal));
    }
}

}  // namespace

// The queue's mutex is released before the table is held.
bool CIpcPrivate::DispatchMsg()
{
    std::list<IpcMsgInfoEx> lstTaken;
    if (!m_msgQueue.PopFront(lstTaken)) {
        return false;
    }
    IpcSendBatch batch;
    PackForClients(lstTaken.front(), IsDeliverableUnderPolicy, batch, ReceiverFaults::kContain);
    CountWithheld(lstTaken.front());
    SendPackedMsg(batch);
    return true;
}

}  // namespace norva
