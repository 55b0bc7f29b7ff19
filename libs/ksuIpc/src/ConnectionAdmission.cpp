/*
 * Decides at accept whether a new connection fits, then registers and starts an admitted one.
 * HasRoomForConnection has to be asked first, because StartConnection turns nothing away. Both
 * work on the counts and registry reached through the ConnectionContext: the first reads the
 * counts, the second adds to them, so a connection takes up room only once it is started.
 */
#include "ConnectionAdmission.h"

#include "TransportCounters.h"
#include "TransportLog.h"

namespace ksu {

namespace {

// pszOpen says which connections nOpen counts.
void CountRefusal(const char* pszCounter, const std::string& strUser, size_t nOpen, const char* pszOpen,
                  const char* pszSetting)
{
    // Counted even when no line is due, so the total in the next line logged includes the refusals
    // passed over in silence.
    const uint64_t nTotal = CountTransportEvent(pszCounter);
    if (IsLogLineDue(nTotal)) {
        TransportLog("ksuIpc: refused a connection of %s: %zu %s open, the most %s allows (%llu refused)",
                     strUser.c_str(), nOpen, pszOpen, pszSetting, static_cast<unsigned long long>(nTotal));
    }
}

// Closed before HELLO, so the churn it stops queues no notice.
bool IsWithinConnectRate(const ConnectionContext& context, const std::string& strUser)
{
    if (context.connectRate.Admit(strUser, CConnectRate::Clock::now())) {
        return true;
    }
    const uint64_t nTotal = CountTransportEvent("ipc_user_connect_rate_refused");
    if (IsLogLineDue(nTotal)) {
        TransportLog("ksuIpc: refused a connection of %s: more new connections a second than "
                     "NORVA_IPC_MAX_CONNECT_RATE allows (%llu refused)",
                     strUser.c_str(), static_cast<unsigned long long>(nTotal));
    }
    return false;
}

}  // namespace

bool HasRoomForConnection(const ConnectionContext& context, const std::string& strUser)
{
    switch (context.counts.Admit(strUser)) {
    // The rate is asked last: a connection the counts refuse never reaches connectRate.
    case CConnectionCounts::Admission::Admitted: return IsWithinConnectRate(context, strUser);
    case CConnectionCounts::Admission::TotalFull:
        CountRefusal("ipc_connections_refused", strUser, context.counts.Total(), "connections",
                     "NORVA_IPC_MAX_CONNECTIONS");
        return false;
    case CConnectionCounts::Admission::UserFull:
        CountRefusal("ipc_user_connections_refused", strUser, context.counts.OfUser(strUser),
                     "connections of that user", "NORVA_IPC_MAX_PER_USER");
        return false;
    }
    return false;
}

void StartConnection(const ConnectionContext& context, const std::shared_ptr<CConnection>& pConnection,
                     const IpcPeerInfo& peer)
{
    const std::string strUser = peer.szUser;
    // Set before Add, since from then on other threads can read the peer through the registry.
    pConnection->SetPeer(peer);
    context.registry.Add(pConnection);
    context.ledger.Open(pConnection->Id(), strUser);
    context.ledger.SetPeer(pConnection->Id(), pConnection->GetPolicyPeer());
    // With a pending limit of 2 and ids 5 and 6 waiting, adding 7 returns 5. With a limit of 0 the
    // new id itself comes back, so the closing has to follow Start.
    const uint64_t nOldest = context.counts.Add(pConnection->Id(), strUser);
    pConnection->Start();
    const std::shared_ptr<CConnection> pOldest = nOldest == 0 ? nullptr : context.registry.Find(nOldest);
    if (pOldest) {
        const uint64_t nTotal = CountTransportEvent("ipc_pending_closed");
        pOldest->CloseAsOldestPending(IsLogLineDue(nTotal));
    }
}

}  // namespace ksu
