#include "ConnectionAdmission.h"

#include "TransportCounters.h"
#include "TransportLog.h"

namespace ksu {

bool HasRoomForConnection(const ConnectionContext& context, const std::string& strUser) {
    switch (context.counts.Admit(strUser)) {
        case CConnectionCounts::Admission::Admitted:
            return true;
        case CConnectionCounts::Admission::TotalFull: {
            const uint64_t nTotal = CountTransportEvent("ipc_connections_refused");
            if (IsLogLineDue(nTotal)) {
                TransportLog("ksuIpc: refused a connection of %s: %zu connections open, the most "
                             "NORVA_IPC_MAX_CONNECTIONS allows (%llu refused)",
                             strUser.c_str(), context.counts.Total(), static_cast<unsigned long long>(nTotal));
            }
            return false;
        }
        case CConnectionCounts::Admission::UserFull: {
            const uint64_t nTotal = CountTransportEvent("ipc_user_connections_refused");
            if (IsLogLineDue(nTotal)) {
                TransportLog("ksuIpc: refused a connection of %s: %zu connections of that user open, the "
                             "most NORVA_IPC_MAX_PER_USER allows (%llu refused)",
                             strUser.c_str(), context.counts.OfUser(strUser),
                             static_cast<unsigned long long>(nTotal));
            }
            return false;
        }
    }
    return false;
}

void StartConnection(const ConnectionContext& context, const std::shared_ptr<CConnection>& pConnection,
                     const std::string& strUser) {
    context.registry.Add(pConnection);
    context.ledger.Open(pConnection->Id(), strUser);
    const uint64_t nOldest = context.counts.Add(pConnection->Id(), strUser);
    pConnection->Start();
    const std::shared_ptr<CConnection> pOldest = nOldest == 0 ? nullptr : context.registry.Find(nOldest);
    if (pOldest) {
        const uint64_t nTotal = CountTransportEvent("ipc_pending_closed");
        pOldest->CloseAsOldestPending(IsLogLineDue(nTotal));
    }
}

}  // namespace ksu
