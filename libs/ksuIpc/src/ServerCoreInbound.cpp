// What the core asks of a block it was handed: may its sender send its type, and
// its bytes given back.
#include "ServerCore.h"

#include "Connection.h"

#include <string>

namespace ksu {

namespace {

std::string TypeText(const char* pType, int nLen)
{
    return pType == nullptr || nLen <= 0 ? std::string() : std::string(pType, static_cast<size_t>(nLen));
}

}  // namespace

int CServerCore::MaySend(void* pConnId, const char* pType, int nLen)
{
    if (!m_policy.Active()) {
        return 1;
    }
    const std::shared_ptr<const PolicyPeer> pPeer = m_book.PeerOf(CConnectionRegistry::HandleToId(pConnId));
    return m_policy.MaySend(pPeer.get(), TypeText(pType, nLen)) ? 1 : 0;
}

// A connection resumes on the transport thread, where all its reading runs.
void CServerCore::ReleaseData(void* pConnId, int nLen)
{
    if (nLen >= 0) {
        PostResumeReading(m_io, m_registry,
                          m_book.GiveBack(CConnectionRegistry::HandleToId(pConnId), static_cast<size_t>(nLen)));
    }
}

}  // namespace ksu
