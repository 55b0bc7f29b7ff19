#include "Policy.h"

#include <algorithm>

namespace ksu {

bool AdmitsAny(const std::unordered_set<std::string>& setPrincipal, const PolicyPeer& peer)
{
    if (peer.bOwnUser) {
        return true;
    }
    return std::any_of(peer.vecPrincipal.begin(), peer.vecPrincipal.end(),
                       [&](const std::string& strPrincipal) { return setPrincipal.count(strPrincipal) != 0; });
}

void CRuleList::Add(PolicyRule rule)
{
    const int nIndex = static_cast<int>(m_vecRule.size());
    if (rule.bPrefix) {
        m_vecPrefix.push_back(nIndex);
    } else {
        m_mapExact.emplace(rule.strMatch, nIndex);
    }
    m_vecRule.push_back(std::move(rule));
}

int CRuleList::FirstMatch(const std::string& strValue) const
{
    const auto it = m_mapExact.find(strValue);
    const int nExact = it == m_mapExact.end() ? -1 : it->second;
    for (const int nPrefix : m_vecPrefix) {
        if (nExact >= 0 && nPrefix > nExact) {
            break;
        }
        if (strValue.compare(0, m_vecRule[nPrefix].strMatch.size(), m_vecRule[nPrefix].strMatch) == 0) {
            return nPrefix;
        }
    }
    return nExact;
}

bool CRuleList::Admits(int nRule, const PolicyPeer& peer) const
{
    return nRule < 0 || AdmitsAny(m_vecRule[static_cast<size_t>(nRule)].setPrincipal, peer);
}

bool CPolicy::MayTakeName(const PolicyPeer& peer, const std::string& strName) const
{
    const int nRule = names.FirstMatch(strName);
    if (nRule < 0 && bDenyUnlistedNames) {
        return peer.bOwnUser;
    }
    return names.Admits(nRule, peer);
}

bool CPolicy::MaySend(const PolicyPeer& peer, const std::string& strType) const
{
    return send.Admits(send.FirstMatch(strType), peer);
}

bool CPolicy::MayReceive(const PolicyPeer& peer, int nRule) const { return receive.Admits(nRule, peer); }

bool CPolicy::MayIntrospect(const PolicyPeer& peer) const { return AdmitsAny(setIntrospect, peer); }

}  // namespace ksu
