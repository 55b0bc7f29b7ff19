/*
 * Keeps the counts that decide when a connection stops reading. Each change is made to a
 * connection entry and to its user's entry under the same lock, so the user's sums match its
 * connections. PauseIfOver puts an id among the stopped; SetBuffered, GiveBack and Close then go
 * through ResumeLocked, which takes out the ids that may read again and returns them, leaving the
 * caller to restart them.
 */
#include "InboundLedger.h"

#include <algorithm>

namespace ksu {

void CInboundLedger::SetLimits(const InboundLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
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
    const auto [it, bNew] = m_mapConnection.emplace(nId, ConnectionEntry());
    if (bNew) {
        it->second.strUser = strUser;
        // The first connection of a user creates the user's entry here. A repeated Open of the
        // same id skips this, so nConnections counts it once.
        it->second.pUser = &m_mapUser[strUser];
        ++it->second.pUser->nConnections;
    }
}

bool CInboundLedger::HandOver(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return false;
    }
    it->second.nHeld += nLen;
    ++it->second.nRecords;
    UserEntry& user = *it->second.pUser;
    user.nHeld += nLen;
    ++user.nRecords;
    // The finisher's frame is over; the user's records will come back.
    if (user.nFinisher == nId) {
        user.nFinisher = 0;
    }
    return IsOverLocked(it->second) || IsOverLocked(user);
}

std::vector<uint64_t> CInboundLedger::SetBuffered(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end() || !it->second.bOpen) {
        return {};
    }
    UserEntry& user = *it->second.pUser;
    // The old share is replaced, not added to: a user at 100 whose connection goes from 30 to 10
    // ends at 80.
    user.nBuffered = user.nBuffered - it->second.nBuffered + nLen;
    it->second.nBuffered = nLen;
    return ResumeLocked(user);
}

CInboundLedger::Pause CInboundLedger::PauseIfOver(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end() || !it->second.bOpen) {
        return Pause::None;
    }
    UserEntry& user = *it->second.pUser;
    Pause pause = Pause::None;
    if (IsOverLocked(it->second)) {
        pause = Pause::Connection;
    } else if (IsOverLocked(user) && user.nFinisher != nId) {
        // The first connection of a stuck user to ask becomes its finisher and reads on. It must
        // have bytes buffered, since otherwise it has no partial frame whose completion would free
        // room.
        if (user.nFinisher == 0 && IsStuckLocked(user) && it->second.nBuffered > 0) {
            user.nFinisher = nId;
        } else {
            pause = Pause::User;
        }
    }
    if (pause != Pause::None) {
        user.setStopped.insert(nId);
    }
    return pause;
}

std::vector<uint64_t> CInboundLedger::GiveBack(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return {};
    }
    // More than it holds is a fault of the caller; the counts must not wrap.
    const size_t nTaken = std::min(nLen, it->second.nHeld);
    UserEntry& user = *it->second.pUser;
    it->second.nHeld -= nTaken;
    user.nHeld -= nTaken;
    // Records are counted apart from bytes, so a record of zero length still gives back its place.
    if (it->second.nRecords > 0) {
        --it->second.nRecords;
        --user.nRecords;
    }
    // Resuming comes before forgetting, which may erase the entry that user refers to.
    std::vector<uint64_t> vecResume = ResumeLocked(user);
    ForgetIfDoneLocked(it);
    return vecResume;
}

std::vector<uint64_t> CInboundLedger::Close(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return {};
    }
    UserEntry& user = *it->second.pUser;
    it->second.bOpen = false;
    user.nBuffered -= it->second.nBuffered;
    it->second.nBuffered = 0;
    user.setStopped.erase(nId);
    if (user.nFinisher == nId) {
        user.nFinisher = 0;
    }
    std::vector<uint64_t> vecResume = ResumeLocked(user);
    ForgetIfDoneLocked(it);
    return vecResume;
}

// A connection with records held always has a give-back coming; one without
// is judged by its user alone, so a frame larger than its own limit still ends.
bool CInboundLedger::IsOverLocked(const ConnectionEntry& connection) const
{
    // With a limit of 100 bytes, 60 held and 50 buffered is over; 150 buffered with no record held
    // is not. The record limit is reached at equality: with 4 allowed, the fourth stops the
    // reading.
    return (connection.nRecords > 0 && connection.nHeld + connection.nBuffered > m_limits.nMaxBytes) ||
           connection.nRecords >= m_limits.nMaxRecords;
}

bool CInboundLedger::IsOverLocked(const UserEntry& user) const
{
    return user.nHeld + user.nBuffered > m_limits.nMaxBytesPerUser || user.nRecords >= m_limits.nMaxRecordsPerUser;
}

bool CInboundLedger::IsStuckLocked(const UserEntry& user) const { return user.nRecords == 0 && IsOverLocked(user); }

// Only a user back within its limits lets its connections read, each of them
// once it is within its own; a stuck one lets its finisher read.
std::vector<uint64_t> CInboundLedger::ResumeLocked(UserEntry& user)
{
    std::vector<uint64_t> vecResume;
    const bool bUserOver = IsOverLocked(user);
    if (bUserOver && (user.nFinisher != 0 || !IsStuckLocked(user))) {
        return vecResume;
    }
    for (auto itStopped = user.setStopped.begin(); itStopped != user.setStopped.end();) {
        // The lookup cannot miss: Close takes an id out of setStopped before its entry can be
        // forgotten.
        const ConnectionEntry& connection = m_mapConnection.at(*itStopped);
        if (IsOverLocked(connection) || (bUserOver && connection.nBuffered == 0)) {
            ++itStopped;
            continue;
        }
        vecResume.push_back(*itStopped);
        itStopped = user.setStopped.erase(itStopped);
        // While the user is still over, one connection is let go and becomes the finisher;
        // releasing more would add to the bytes buffered.
        if (bUserOver) {
            user.nFinisher = vecResume.back();
            break;
        }
    }
    return vecResume;
}

void CInboundLedger::ForgetIfDoneLocked(ConnectionMap::iterator it)
{
    if (it->second.bOpen || it->second.nHeld != 0 || it->second.nRecords != 0) {
        return;
    }
    auto itUser = m_mapUser.find(it->second.strUser);
    // The last connection entry takes the user's entry with it, so no pUser is left pointing at an
    // erased one.
    if (--itUser->second.nConnections == 0) {
        m_mapUser.erase(itUser);
    }
    m_mapConnection.erase(it);
}

}  // namespace ksu
