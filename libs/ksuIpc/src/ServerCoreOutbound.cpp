// What the core asks to deliver: may a receiver have a type, and a frame sent to it.
#include "ServerCore.h"

#include "PeerRefusal.h"

namespace ksu {

int CServerCore::MayReceive(void* pConnId, const char* pType, int nLen)
{
    if (!m_policy.Active()) {
        return 1;
    }
    const uint64_t nId = CConnectionRegistry::HandleToId(pConnId);
    const std::shared_ptr<const PolicyPeer> pPeer = m_book.PeerOf(nId);
    // A null or empty type is checked as the empty type, so the policy is not handed a null
    // pointer.
    const bool bType = pType != nullptr && nLen > 0;
    if (m_policy.MayReceive(pPeer.get(), bType ? pType : "", bType ? static_cast<size_t>(nLen) : 0)) {
        return 1;
    }
    // Counted per receiver, and only for a refusal by the policy.
    m_registry.CountWithheld(nId);
    return 0;
}

SendResult CServerCore::Send(void* pConnId, const char* pData, int nLen)
{
    if (nLen < 0) {
        return SendResult::TooLarge;
    }
    if (nLen > 0 && pData == nullptr) {
        return SendResult::NoData;
    }
    // An empty frame may come with null data; the empty literal stands in for it.
    const SendResult result =
        m_registry.Send(CConnectionRegistry::HandleToId(pConnId), nLen == 0 ? "" : pData, static_cast<size_t>(nLen));
    // Only refusals for queued bytes are counted; a bad argument or an unknown connection is just
    // returned.
    if (result == SendResult::NoBuffers) {
        CountRefusal(Refusal::Outgoing);
    } else if (result == SendResult::OverTotal) {
        CountRefusal(Refusal::OutgoingTotal);
    }
    return result;
}

}  // namespace ksu
