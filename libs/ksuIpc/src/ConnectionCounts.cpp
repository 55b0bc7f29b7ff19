/*
 * Keeps three views of the same connections in step: the user of each id, a count per user, and
 * the set of ids still waiting for HELLO. Admit only looks and Add enforces no total or user
 * limit, so the caller asks Admit before each Add.
 */
#include "ConnectionCounts.h"

namespace ksu {

void CConnectionCounts::SetLimits(size_t nMaxPending, size_t nMaxPerUser, size_t nMaxTotal)
{
    m_nMaxPending = nMaxPending;
    m_nMaxPerUser = nMaxPerUser;
    m_nMaxTotal = nMaxTotal;
}

CConnectionCounts::Admission CConnectionCounts::Admit(const std::string& strUser) const
{
    if (Total() >= m_nMaxTotal) {
        return Admission::TotalFull;
    }
    return OfUser(strUser) >= m_nMaxPerUser ? Admission::UserFull : Admission::Admitted;
}

uint64_t CConnectionCounts::Add(uint64_t nId, const std::string& strUser)
{
    // An id already counted changes nothing, so a repeated Add cannot raise the user's count
    // twice.
    if (!m_mapUserOf.emplace(nId, strUser).second) {
        return 0;
    }
    ++m_mapPerUser[strUser];
    m_setPending.insert(nId);
    return m_setPending.size() > m_nMaxPending ? *m_setPending.begin() : 0;
}

void CConnectionCounts::HelloCame(uint64_t nId) { m_setPending.erase(nId); }

void CConnectionCounts::Remove(uint64_t nId)
{
    auto it = m_mapUserOf.find(nId);
    if (it == m_mapUserOf.end()) {
        return;
    }
    // The user's name is read through it, so m_mapUserOf lets go of its entry only afterwards.
    auto itUser = m_mapPerUser.find(it->second);
    if (--itUser->second == 0) {
        m_mapPerUser.erase(itUser);
    }
    m_mapUserOf.erase(it);
    m_setPending.erase(nId);
}

size_t CConnectionCounts::OfUser(const std::string& strUser) const
{
    auto it = m_mapPerUser.find(strUser);
    return it == m_mapPerUser.end() ? 0 : it->second;
}

}  // namespace ksu
