#include "PeerBook.h"

#include "PeerRefusal.h"
#include "TransportSettings.h"

namespace ksu {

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

void CPeerBook::SetLimits(const PeerLimits& limits)
{
    m_limits = limits;
    m_counts.SetLimits(limits.nMaxPending, limits.nMaxPerUser, limits.nMaxConnections);
    m_connectRate.SetLimit(limits.nMaxConnectRate);
    m_inbound.SetLimits(limits.inbound);
}

bool CPeerBook::AdmitConnection(const std::string& strUser)
{
    RefusalSubject subject;
    subject.pszUser = strUser.c_str();
    switch (m_counts.Admit(strUser)) {
    case CConnectionCounts::Admission::Admitted:
        if (m_connectRate.Admit(strUser, CConnectRate::Clock::now())) {
            return true;
        }
        CountRefusal(Refusal::ConnectRate, subject);
        return false;
    case CConnectionCounts::Admission::TotalFull:
        subject.nOpen = m_counts.Total();
        CountRefusal(Refusal::Connections, subject);
        return false;
    case CConnectionCounts::Admission::UserFull:
        subject.nOpen = m_counts.OfUser(strUser);
        CountRefusal(Refusal::UserConnections, subject);
        return false;
    }
    return false;
}

uint64_t CPeerBook::AddConnection(uint64_t nId, const std::string& strUser, std::shared_ptr<const PolicyPeer> pPeer)
{
    m_inbound.Open(nId, strUser);
    m_inbound.SetPeer(nId, std::move(pPeer));
    return m_counts.Add(nId, strUser);
}

void CPeerBook::HelloCame(uint64_t nId) { m_counts.HelloCame(nId); }

std::vector<uint64_t> CPeerBook::CloseConnection(uint64_t nId)
{
    m_counts.Remove(nId);
    return m_inbound.Close(nId);
}

bool CPeerBook::HandOver(uint64_t nId, size_t nLen) { return m_inbound.HandOver(nId, nLen); }

std::vector<uint64_t> CPeerBook::SetBuffered(uint64_t nId, size_t nLen) { return m_inbound.SetBuffered(nId, nLen); }

bool CPeerBook::PauseIfOver(uint64_t nId)
{
    const CInboundLedger::Pause pause = m_inbound.PauseIfOver(nId);
    if (pause == CInboundLedger::Pause::None) {
        return false;
    }
    RefusalSubject subject;
    subject.nConnection = nId;
    CountRefusal(pause == CInboundLedger::Pause::Connection ? Refusal::ReadPaused : Refusal::ReadPausedUser, subject);
    return true;
}

std::vector<uint64_t> CPeerBook::GiveBack(uint64_t nId, size_t nLen) { return m_inbound.GiveBack(nId, nLen); }

std::shared_ptr<const PolicyPeer> CPeerBook::PeerOf(uint64_t nId) { return m_inbound.PeerOf(nId); }

SendResult CPeerBook::AdmitOutgoing(size_t nFrame, size_t nUnsent) const
{
    return ksu::AdmitOutgoing(nFrame, nUnsent, m_nOutgoingTotal.load(std::memory_order_relaxed), m_limits.outgoing);
}

}  // namespace ksu
