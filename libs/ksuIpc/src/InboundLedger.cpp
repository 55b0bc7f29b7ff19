#include "InboundLedger.h"

#include <algorithm>

namespace ksu {

void CInboundLedger::SetLimits(size_t nMaxPerConnection, size_t nMaxPerUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nMaxPerConnection = nMaxPerConnection;
    m_nMaxPerUser = nMaxPerUser;
}

void CInboundLedger::SetPeer(uint64_t nId, std::shared_ptr<const PolicyPeer> pPeer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it != m_mapConnection.end()) {
        it->second.pPeer = std::move(pPeer);
    }
}

std::shared_ptr<const PolicyPeer> CInboundLedger::PeerOf(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    return it == m_mapConnection.end() ? nullptr : it->second.pPeer;
}

void CInboundLedger::Open(uint64_t nId, const std::string& strUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mapConnection.emplace(nId, ConnectionEntry{strUser, 0, true, nullptr}).second) {
        ++m_mapUser[strUser].nConnections;
    }
}

void CInboundLedger::HandOver(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return;
    }
    it->second.nHeld += nLen;
    m_mapUser[it->second.strUser].nHeld += nLen;
}

CInboundLedger::Pause CInboundLedger::PauseIfOver(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end() || !it->second.bOpen) {
        return Pause::None;
    }
    UserEntry& user = m_mapUser[it->second.strUser];
    Pause pause = Pause::None;
    if (it->second.nHeld > m_nMaxPerConnection) {
        pause = Pause::Connection;
    } else if (user.nHeld > m_nMaxPerUser) {
        pause = Pause::User;
    }
    if (pause != Pause::None) {
        user.setStopped.insert(nId);
    }
    return pause;
}

// Only a user back within its limit lets its connections read, each of them
// once it is within its own.
std::vector<uint64_t> CInboundLedger::GiveBack(uint64_t nId, size_t nLen)
{
    std::vector<uint64_t> vecResume;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return vecResume;
    }
    // More than it holds is a fault of the caller; the counts must not wrap.
    const size_t nTaken = std::min(nLen, it->second.nHeld);
    it->second.nHeld -= nTaken;
    UserEntry& user = m_mapUser[it->second.strUser];
    user.nHeld -= nTaken;
    if (user.nHeld <= m_nMaxPerUser) {
        for (auto itStopped = user.setStopped.begin(); itStopped != user.setStopped.end();) {
            if (m_mapConnection.at(*itStopped).nHeld <= m_nMaxPerConnection) {
                vecResume.push_back(*itStopped);
                itStopped = user.setStopped.erase(itStopped);
            } else {
                ++itStopped;
            }
        }
    }
    ForgetIfDoneLocked(it);
    return vecResume;
}

void CInboundLedger::Close(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return;
    }
    it->second.bOpen = false;
    m_mapUser[it->second.strUser].setStopped.erase(nId);
    ForgetIfDoneLocked(it);
}

void CInboundLedger::ForgetIfDoneLocked(std::unordered_map<uint64_t, ConnectionEntry>::iterator it)
{
    if (it->second.bOpen || it->second.nHeld != 0) {
        return;
    }
    auto itUser = m_mapUser.find(it->second.strUser);
    if (--itUser->second.nConnections == 0) {
        m_mapUser.erase(itUser);
    }
    m_mapConnection.erase(it);
}

}  // namespace ksu
