// The peer book's input: what a connection and its user hold of the core's,
// when reading stops, and who reads again.
#include "PeerBook.h"

#include <algorithm>

namespace ksu {

std::vector<uint64_t> CPeerBook::CloseConnection(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return {};
    }
    UserRecord& user = *it->second.pUser;
    if (it->second.bOpen) {
        --user.nOpen;
        --m_nOpen;
        m_setPending.erase(nId);
    }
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

bool CPeerBook::HandOver(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return false;
    }
    it->second.nHeld += nLen;
    ++it->second.nRecords;
    UserRecord& user = *it->second.pUser;
    user.nHeld += nLen;
    ++user.nRecords;
    // The finisher's frame is over; the user's records will come back.
    if (user.nFinisher == nId) {
        user.nFinisher = 0;
    }
    return IsOverLocked(it->second) || IsOverLocked(user);
}

std::vector<uint64_t> CPeerBook::SetBuffered(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end() || !it->second.bOpen) {
        return {};
    }
    UserRecord& user = *it->second.pUser;
    user.nBuffered = user.nBuffered - it->second.nBuffered + nLen;
    it->second.nBuffered = nLen;
    return ResumeLocked(user);
}

bool CPeerBook::PauseIfOver(uint64_t nId)
{
    Pause pause = Pause::None;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pause = PauseIfOverLocked(nId);
    }
    if (pause == Pause::None) {
        return false;
    }
    RefusalSubject subject;
    subject.nConnection = nId;
    CountRefusal(pause == Pause::Connection ? Refusal::ReadPaused : Refusal::ReadPausedUser, subject);
    return true;
}

CPeerBook::Pause CPeerBook::PauseIfOverLocked(uint64_t nId)
{
    const auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end() || !it->second.bOpen) {
        return Pause::None;
    }
    UserRecord& user = *it->second.pUser;
    Pause pause = Pause::None;
    if (IsOverLocked(it->second)) {
        pause = Pause::Connection;
    } else if (IsOverLocked(user) && user.nFinisher != nId) {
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

std::vector<uint64_t> CPeerBook::GiveBack(uint64_t nId, size_t nLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return {};
    }
    // More than it holds is a fault of the caller; the counts must not wrap.
    const size_t nTaken = std::min(nLen, it->second.nHeld);
    UserRecord& user = *it->second.pUser;
    it->second.nHeld -= nTaken;
    user.nHeld -= nTaken;
    if (it->second.nRecords > 0) {
        --it->second.nRecords;
        --user.nRecords;
    }
    std::vector<uint64_t> vecResume = ResumeLocked(user);
    ForgetIfDoneLocked(it);
    return vecResume;
}

// A connection with records held always has a give-back coming; one without
// is judged by its user alone, so a frame larger than its own limit still ends.
bool CPeerBook::IsOverLocked(const ConnectionRecord& connection) const
{
    return (connection.nRecords > 0 && connection.nHeld + connection.nBuffered > m_limits.inbound.nMaxBytes) ||
           connection.nRecords >= m_limits.inbound.nMaxRecords;
}

bool CPeerBook::IsOverLocked(const UserRecord& user) const
{
    return user.nHeld + user.nBuffered > m_limits.inbound.nMaxBytesPerUser ||
           user.nRecords >= m_limits.inbound.nMaxRecordsPerUser;
}

bool CPeerBook::IsStuckLocked(const UserRecord& user) const { return user.nRecords == 0 && IsOverLocked(user); }

// Only a user back within its limits lets its connections read, each of them
// once it is within its own; a stuck one lets its finisher read.
std::vector<uint64_t> CPeerBook::ResumeLocked(UserRecord& user)
{
    std::vector<uint64_t> vecResume;
    const bool bUserOver = IsOverLocked(user);
    if (bUserOver && (user.nFinisher != 0 || !IsStuckLocked(user))) {
        return vecResume;
    }
    for (auto itStopped = user.setStopped.begin(); itStopped != user.setStopped.end();) {
        const ConnectionRecord& connection = m_mapConnection.at(*itStopped);
        if (IsOverLocked(connection) || (bUserOver && connection.nBuffered == 0)) {
            ++itStopped;
            continue;
        }
        vecResume.push_back(*itStopped);
        itStopped = user.setStopped.erase(itStopped);
        if (bUserOver) {
            user.nFinisher = vecResume.back();
            break;
        }
    }
    return vecResume;
}

void CPeerBook::ForgetIfDoneLocked(ConnectionMap::iterator it)
{
    if (it->second.bOpen || it->second.nHeld != 0 || it->second.nRecords != 0) {
        return;
    }
    const auto itUser = m_mapUser.find(it->second.strUser);
    m_mapConnection.erase(it);
    --itUser->second.nEntries;
    ForgetIfIdleLocked(itUser);
}

}  // namespace ksu
