// The book of a peer user's resources as a table of cases: each a set of limits
// and a run of calls, each call with the outcome it must have. The parts' own
// edges are in ConnectionCountsTest, InboundLedgerTest and OutgoingBudgetTest;
// here the book ties them to one user and one table of limits.
#include "PeerBook.h"
#include "Policy.h"
#include "TransportSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transport_test {
namespace {

using ksu::CPeerBook;
using ksu::PeerLimits;

constexpr size_t kMiB = 1024 * 1024;

enum class Op { Admit, Add, Hello, Close, HandOver, SetBuffered, Pause, GiveBack, Outgoing, AddOutgoing, Peer };

struct Step {
    Op op;
    const char* pszUser;  // Admit, Add
    uint64_t nId;
    size_t nLen;          // bytes; for Outgoing the frame's
    size_t nUnsent;       // Outgoing only
    std::string strWant;  // the outcome, as RunStep words it
};

struct BookCase {
    const char* pszName;
    PeerLimits limits;
    std::vector<Step> vecStep;
};

std::string Words(const std::vector<uint64_t>& vecId)
{
    std::string strOut = "resume";
    for (const uint64_t nId : vecId) {
        strOut += " " + std::to_string(nId);
    }
    return strOut;
}

std::string Words(ksu::SendResult result)
{
    switch (result) {
    case ksu::SendResult::Ok: return "ok";
    case ksu::SendResult::NoBuffers: return "no buffers";
    case ksu::SendResult::OverTotal: return "over total";
    default: return "other";
    }
}

std::string RunStep(CPeerBook& book, const Step& step)
{
    switch (step.op) {
    case Op::Admit: return book.AdmitConnection(step.pszUser) ? "admitted" : "refused";
    case Op::Add: {
        auto pPeer = std::make_shared<const ksu::PolicyPeer>();
        return "oldest " + std::to_string(book.AddConnection(step.nId, step.pszUser, pPeer));
    }
    case Op::Hello: book.HelloCame(step.nId); return "";
    case Op::Close: return Words(book.CloseConnection(step.nId));
    case Op::HandOver: return book.HandOver(step.nId, step.nLen) ? "over" : "within";
    case Op::SetBuffered: return Words(book.SetBuffered(step.nId, step.nLen));
    case Op::Pause: return book.PauseIfOver(step.nId) ? "paused" : "reads";
    case Op::GiveBack: return Words(book.GiveBack(step.nId, step.nLen));
    case Op::Outgoing: return Words(book.AdmitOutgoing(step.nLen, step.nUnsent));
    case Op::AddOutgoing: book.AddOutgoing(step.nLen); return "";
    case Op::Peer: return book.PeerOf(step.nId) ? "known" : "unknown";
    }
    return "";
}

Step Admit(const char* pszUser, std::string strWant) { return {Op::Admit, pszUser, 0, 0, 0, std::move(strWant)}; }
Step Add(uint64_t nId, const char* pszUser, std::string strWant = "oldest 0")
{
    return {Op::Add, pszUser, nId, 0, 0, std::move(strWant)};
}
Step On(Op op, uint64_t nId, size_t nLen, std::string strWant) { return {op, "", nId, nLen, 0, std::move(strWant)}; }
Step Outgoing(size_t nFrame, size_t nUnsent, std::string strWant)
{
    return {Op::Outgoing, "", 0, nFrame, nUnsent, std::move(strWant)};
}

PeerLimits Limits(size_t nTotal, size_t nPerUser, size_t nPending, size_t nRate)
{
    PeerLimits limits;
    limits.nMaxConnections = nTotal;
    limits.nMaxPerUser = nPerUser;
    limits.nMaxPending = nPending;
    limits.nMaxConnectRate = nRate;
    return limits;
}

PeerLimits Inbound(size_t nBytes, size_t nBytesPerUser, size_t nRecords, size_t nRecordsPerUser)
{
    PeerLimits limits;
    limits.inbound = ksu::InboundLimits{nBytes, nBytesPerUser, nRecords, nRecordsPerUser};
    return limits;
}

PeerLimits Outgoing(size_t nOwn, size_t nTotal)
{
    PeerLimits limits;
    limits.outgoing = ksu::OutgoingLimits{nOwn, nTotal};
    return limits;
}

class PeerBookTest : public ::testing::TestWithParam<BookCase> {};

TEST_P(PeerBookTest, Runs)
{
    const BookCase& c = GetParam();
    CPeerBook book;
    book.SetLimits(c.limits);
    for (size_t i = 0; i < c.vecStep.size(); ++i) {
        EXPECT_EQ(RunStep(book, c.vecStep[i]), c.vecStep[i].strWant) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerBookTest,
    ::testing::Values(
        BookCase{"TotalAndPerUserCountsOfConnections",
                 Limits(3, 2, 10, 1000),
                 {Admit("a", "admitted"), Add(1, "a"), Add(2, "a"), Admit("a", "refused"), Admit("b", "admitted"),
                  Add(3, "b"), Admit("b", "refused"), On(Op::Close, 1, 0, "resume"), Admit("a", "admitted")}},
        // Two seconds' worth at once; a refusal by count takes nothing of the rate.
        BookCase{"ConnectRatePerUser",
                 Limits(100, 1, 100, 1),
                 {Admit("a", "admitted"), Add(1, "a"), Admit("a", "refused"), On(Op::Close, 1, 0, "resume"),
                  Admit("a", "admitted"), Admit("a", "refused"), Admit("b", "admitted")}},
        BookCase{"OldestWithoutHelloNamedWhenTooManyWait",
                 Limits(100, 100, 2, 1000),
                 {Add(1, "a"), Add(2, "a"), On(Op::Hello, 1, 0, ""), Add(3, "a"), Add(4, "a", "oldest 2"),
                  On(Op::Close, 2, 0, "resume"), Add(5, "a", "oldest 3")}},
        BookCase{"ConnectionPausedOverItsOwnBytes",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), On(Op::HandOver, 1, 100, "within"), On(Op::Pause, 1, 0, "reads"),
                  On(Op::HandOver, 1, 30, "over"), On(Op::Pause, 1, 0, "paused"), On(Op::GiveBack, 1, 20, "resume"),
                  On(Op::GiveBack, 1, 10, "resume 1")}},
        // Many connections do not multiply a user's quota; another user reads on.
        BookCase{"UserPausedOverItsSum",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), Add(3, "a"), Add(4, "b"), On(Op::HandOver, 1, 90, "within"),
                  On(Op::HandOver, 2, 90, "within"), On(Op::HandOver, 3, 90, "over"), On(Op::HandOver, 4, 90, "within"),
                  On(Op::Pause, 1, 0, "paused"), On(Op::Pause, 4, 0, "reads"), On(Op::GiveBack, 3, 20, "resume 1")}},
        BookCase{"RecordsHaveALimitOfTheirOwn",
                 Inbound(SIZE_MAX, SIZE_MAX, 2, 3),
                 {Add(1, "a"), Add(2, "a"), On(Op::HandOver, 1, 0, "within"), On(Op::HandOver, 1, 0, "over"),
                  On(Op::HandOver, 2, 0, "over"), On(Op::Pause, 2, 0, "paused"), On(Op::GiveBack, 1, 0, "resume 2")}},
        // The core may give bytes back after the close; until then the user holds them.
        BookCase{"AClosedConnectionsBytesAndPeerStayUntilGivenBack",
                 Inbound(SIZE_MAX, 100, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), On(Op::HandOver, 1, 120, "over"), On(Op::Close, 1, 0, "resume"),
                  On(Op::Peer, 1, 0, "known"), On(Op::Pause, 2, 0, "paused"), On(Op::GiveBack, 1, 120, "resume 2"),
                  On(Op::Peer, 1, 0, "unknown")}},
        BookCase{"PartsOfFramesLetOneConnectionFinish",
                 Inbound(SIZE_MAX, 100, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), On(Op::SetBuffered, 1, 80, "resume"), On(Op::SetBuffered, 2, 80, "resume"),
                  On(Op::Pause, 1, 0, "reads"), On(Op::Pause, 2, 0, "paused"), On(Op::Close, 1, 0, "resume 2")}},
        BookCase{"OutgoingOwnLimitAndShareOfTheTotal",
                 Outgoing(4 * kMiB, 8 * kMiB),
                 {Outgoing(100, 4 * kMiB - 100, "ok"), Outgoing(100, 4 * kMiB - 99, "no buffers"),
                  On(Op::AddOutgoing, 0, 8 * kMiB, ""), Outgoing(100, kMiB - 100, "ok"),
                  Outgoing(100, kMiB - 99, "over total"), Outgoing(2 * kMiB, 0, "ok"),
                  On(Op::AddOutgoing, 0, SIZE_MAX - 8 * kMiB + 1, ""), Outgoing(100, kMiB - 99, "ok")}}),
    [](const ::testing::TestParamInfo<BookCase>& info) { return std::string(info.param.pszName); });

// Every setting reaches its limit, and none another's.
TEST(PeerLimitsTest, TakesEachLimitFromItsSetting)
{
    ksu::TransportSettings settings{};
    settings.nMaxOutgoing = 1;
    settings.nMaxOutgoingTotal = 2;
    settings.nMaxIncoming = 3;
    settings.nMaxIncomingPerUser = 4;
    settings.nMaxPending = 5;
    settings.nMaxPerUser = 6;
    settings.nMaxConnections = 7;
    settings.nMaxIncomingRecords = 8;
    settings.nMaxIncomingRecordsPerUser = 9;
    settings.nMaxConnectRate = 10;
    const PeerLimits limits = ksu::PeerLimitsOf(settings);
    EXPECT_EQ(limits.outgoing.nMaxOutgoing, 1u);
    EXPECT_EQ(limits.outgoing.nMaxOutgoingTotal, 2u);
    EXPECT_EQ(limits.inbound.nMaxBytes, 3u);
    EXPECT_EQ(limits.inbound.nMaxBytesPerUser, 4u);
    EXPECT_EQ(limits.nMaxPending, 5u);
    EXPECT_EQ(limits.nMaxPerUser, 6u);
    EXPECT_EQ(limits.nMaxConnections, 7u);
    EXPECT_EQ(limits.inbound.nMaxRecords, 8u);
    EXPECT_EQ(limits.inbound.nMaxRecordsPerUser, 9u);
    EXPECT_EQ(limits.nMaxConnectRate, 10u);
}

}  // namespace
}  // namespace transport_test
