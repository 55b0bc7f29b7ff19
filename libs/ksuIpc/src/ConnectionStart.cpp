/*
 * Enters a connection in the registry before starting it, then closes the one whose id the peer
 * book returned; an id of 0, or one the registry no longer finds, closes nothing.
 */
#include "ConnectionStart.h"

#include "PeerRefusal.h"

#include <string>

namespace ksu {

void StartConnection(const ConnectionContext& context, const std::shared_ptr<CConnection>& pConnection,
                     const IpcPeerInfo& peer)
{
    pConnection->SetPeer(peer);
    context.registry.Add(pConnection);
    const uint64_t nOldest = context.book.AddConnection(pConnection->Id(), peer.szUser, pConnection->GetPolicyPeer());
    pConnection->Start();
    const std::shared_ptr<CConnection> pOldest = nOldest == 0 ? nullptr : context.registry.Find(nOldest);
    if (pOldest) {
        pOldest->CloseAsOldestPending(CountRefusal(Refusal::PendingClosed));
    }
}

}  // namespace ksu
