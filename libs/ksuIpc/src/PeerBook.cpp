#include "PeerBook.h"

#include "TransportSettings.h"

namespace ksu {

namespace {

// Users without a connection are looked over for forgetting once this many are booked.
constexpr size_t kForgetAbove = 64;

}  // namespace

PeerLimits PeerLimitsOf(const TransportSettings& settings)
{
    PeerLimits limits;
    limits.nMaxConnections = settings.nMaxConnections;
    limits.nMaxPerUser = settings.nMaxPerUser;
    limits.nMaxPending = settings.nMaxPending;
    limits.nMaxConnectRate = settings.nMaxConnectRate;
    limits.inbound = InboundLimits{settings.nMaxIncoming, settings.nMaxIncomingPerUser, settings.nMaxIncomingRecords,
                                   settings.nMaxIncomingRecordsPerUser};
    limits.outgoing = OutgoingLimits{settings.nMaxOutgoing, settings.nMaxOutgoingTotal};
    return limits;
}

// The counts and the input held stay: the core may give bytes back across a
// restart. The rate starts afresh.
void CPeerBook::SetLimits(const PeerLimits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
    m_rate = ConnectRateOf(limits.nMaxConnectRate);
    for (auto it = m_mapUser.begin(); it != m_mapUser.end();) {
        it->second.bucket = ConnectBucket();
        it = it->second.nEntries == 0 ? m_mapUser.erase(it) : std::next(it);
    }
}

bool CPeerBook::AdmitConnection(const std::string& strUser)
{
    Admission admission;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        admission = AdmitLocked(strUser);
    }
    if (admission.bAdmitted) {
        return true;
    }
    RefusalSubject subject;
    subject.pszUser = strUser.c_str();
    subject.nOpen = admission.nOpen;
    CountRefusal(admission.refusal, subject);
    return false;
}

// A refusal by count takes nothing of the rate.
CPeerBook::Admission CPeerBook::AdmitLocked(const std::string& strUser)
{
    Admission admission;
    if (m_nOpen >= m_limits.nMaxConnections) {
        admission.nOpen = m_nOpen;
        return admission;
    }
    const auto it = m_mapUser.find(strUser);
    const size_t nOfUser = it == m_mapUser.end() ? 0 : it->second.nOpen;
    if (nOfUser >= m_limits.nMaxPerUser) {
        admission.refusal = Refusal::UserConnections;
        admission.nOpen = nOfUser;
        return admission;
    }
    admission.bAdmitted = TakeConnectTokenLocked(strUser);
    admission.refusal = Refusal::ConnectRate;
    return admission;
}

bool CPeerBook::TakeConnectTokenLocked(const std::string& strUser)
{
    const ConnectBucket::Clock::time_point now = ConnectBucket::Clock::now();
    auto it = m_mapUser.find(strUser);
    if (it == m_mapUser.end()) {
        if (m_mapUser.size() >= kForgetAbove) {
            ForgetIdleUsersLocked(now);
        }
        it = m_mapUser.emplace(strUser, UserRecord()).first;
    }
    return TakeConnectToken(it->second.bucket, m_rate, now);
}

void CPeerBook::ForgetIdleUsersLocked(ConnectBucket::Clock::time_point now)
{
    for (auto it = m_mapUser.begin(); it != m_mapUser.end();) {
        const bool bIdle = it->second.nEntries == 0 && IsBucketFull(it->second.bucket, m_rate, now);
        it = bIdle ? m_mapUser.erase(it) : std::next(it);
    }
}

// A user whose bucket is still filling stays, so that closing its connections
// does not restore its rate; the next look over forgets it.
void CPeerBook::ForgetIfIdleLocked(UserMap::iterator it)
{
    if (it->second.nEntries == 0 && IsBucketFull(it->second.bucket, m_rate, ConnectBucket::Clock::now())) {
        m_mapUser.erase(it);
    }
}

uint64_t CPeerBook::AddConnection(uint64_t nId, const std::string& strUser, std::shared_ptr<const PolicyPeer> pPeer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto [it, bAdded] = m_mapConnection.emplace(nId, ConnectionRecord());
    it->second.pPeer = std::move(pPeer);
    if (!bAdded) {
        return 0;
    }
    it->second.strUser = strUser;
    it->second.pUser = &m_mapUser[strUser];
    UserRecord& user = *it->second.pUser;
    ++user.nEntries;
    ++user.nOpen;
    ++m_nOpen;
    m_setPending.insert(nId);
    return m_setPending.size() > m_limits.nMaxPending ? *m_setPending.begin() : 0;
}

void CPeerBook::HelloCame(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setPending.erase(nId);
}

std::shared_ptr<const PolicyPeer> CPeerBook::PeerOf(uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnection.find(nId);
    return it == m_mapConnection.end() ? nullptr : it->second.pPeer;
}

SendResult CPeerBook::AdmitOutgoing(size_t nFrame, size_t nUnsent) const
{
    return ksu::AdmitOutgoing(nFrame, nUnsent, m_nOutgoingTotal.load(std::memory_order_relaxed), m_limits.outgoing);
}

}  // namespace ksu
