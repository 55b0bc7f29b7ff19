// The book of a peer user's resources as a table of cases: each a set of limits
// and a run of calls, each call with the outcome it must have, a refusal with
// the counter it added to. The outgoing rule's edges are in OutgoingBudgetTest,
// the connect rate's over time in ConnectRateTest.
#include "PeerBook.h"
#include "Policy.h"
#include "TransportSettings.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace transport_test {
namespace {

using ksu::CPeerBook;
using ksu::PeerLimits;

constexpr size_t kMiB = 1024 * 1024;

enum class Op {
    Admit,
    Add,
    Hello,
    Close,
    HandOver,
    SetBuffered,
    Pause,
    GiveBack,
    Outgoing,
    AddOutgoing,
    Peer,
    Restart
};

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

void PrintTo(const BookCase& c, std::ostream* pOut) { *pOut << c.pszName; }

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

// The outcome with the refusal's counter that moved, if one did.
template <class Call>
std::string Counted(Call call, std::initializer_list<std::pair<const char*, const char*>> counters)
{
    std::vector<uint64_t> vecBefore;
    for (const auto& counter : counters) {
        vecBefore.push_back(norva::test::ExceptionCount(counter.first));
    }
    std::string strOut = call();
    size_t i = 0;
    for (const auto& counter : counters) {
        if (norva::test::ExceptionCount(counter.first) != vecBefore[i++]) {
            strOut += counter.second;
        }
    }
    return strOut;
}

std::string RunStep(CPeerBook& book, const BookCase& c, const Step& step)
{
    switch (step.op) {
    case Op::Admit:
        return Counted([&] { return std::string(book.AdmitConnection(step.pszUser) ? "admitted" : "refused"); },
                       {{"ipc_connections_refused", " total"},
                        {"ipc_user_connections_refused", " per user"},
                        {"ipc_user_connect_rate_refused", " rate"}});
    case Op::Add: {
        auto pPeer = std::make_shared<const ksu::PolicyPeer>();
        return "oldest " + std::to_string(book.AddConnection(step.nId, step.pszUser, pPeer));
    }
    case Op::Hello: book.HelloCame(step.nId); return "";
    case Op::Close: return Words(book.CloseConnection(step.nId));
    case Op::HandOver: return book.HandOver(step.nId, step.nLen) ? "over" : "within";
    case Op::SetBuffered: return Words(book.SetBuffered(step.nId, step.nLen));
    case Op::Pause:
        return Counted([&] { return std::string(book.PauseIfOver(step.nId) ? "paused" : "reads"); },
                       {{"ipc_read_paused", ""}, {"ipc_read_paused_user", " user"}});
    case Op::GiveBack: return Words(book.GiveBack(step.nId, step.nLen));
    case Op::Outgoing: return Words(book.AdmitOutgoing(step.nLen, step.nUnsent));
    case Op::AddOutgoing: book.AddOutgoing(step.nLen); return "";
    case Op::Peer: return book.PeerOf(step.nId) ? "known" : "unknown";
    case Op::Restart: book.SetLimits(c.limits); return "";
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
        EXPECT_EQ(RunStep(book, c, c.vecStep[i]), c.vecStep[i].strWant) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerBookTest,
    ::testing::Values(
        // A second close changes nothing.
        BookCase{"TotalAndPerUserCountsOfConnections",
                 Limits(3, 2, 10, 1000),
                 {Admit("a", "admitted"), Add(1, "a"), Add(2, "a"), Admit("a", "refused per user"),
                  Admit("b", "admitted"), Add(3, "b"), Admit("b", "refused total"), On(Op::Close, 1, 0, "resume"),
                  Admit("a", "admitted"), On(Op::Close, 1, 0, "resume"), Add(4, "c"), Admit("d", "refused total")}},
        // Two seconds' worth at once; a refusal by count takes nothing of the
        // rate, and closing the connections gives none back.
        BookCase{"ConnectRatePerUser",
                 Limits(100, 1, 100, 1),
                 {Admit("a", "admitted"), Add(1, "a"), Admit("a", "refused per user"), On(Op::Close, 1, 0, "resume"),
                  Admit("a", "admitted"), Admit("a", "refused rate"), Admit("b", "admitted")}},
        // A connection that said HELLO, or closed, waits no more.
        BookCase{"OldestWithoutHelloNamedWhenTooManyWait",
                 Limits(100, 100, 2, 1000),
                 {Add(1, "a"), Add(2, "a"), On(Op::Hello, 1, 0, ""), Add(3, "a"), Add(4, "a", "oldest 2"),
                  On(Op::Close, 2, 0, "resume"), Add(5, "a", "oldest 3"), On(Op::Close, 3, 0, "resume"),
                  On(Op::Close, 4, 0, "resume"), Add(6, "a")}},
        // Named once per stop.
        BookCase{"ConnectionPausedOverItsOwnBytes",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), On(Op::HandOver, 1, 100, "within"), On(Op::Pause, 1, 0, "reads"),
                  On(Op::HandOver, 1, 30, "over"), On(Op::Pause, 1, 0, "paused"), On(Op::GiveBack, 1, 20, "resume"),
                  On(Op::GiveBack, 1, 10, "resume 1"), On(Op::GiveBack, 1, 10, "resume"),
                  On(Op::Pause, 1, 0, "reads")}},
        // Many connections do not multiply a user's quota; another user reads on,
        // and every stopped connection of the user reads again once it is within.
        BookCase{"UserPausedOverItsSum",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), Add(3, "a"), Add(4, "b"), On(Op::HandOver, 1, 90, "within"),
                  On(Op::HandOver, 2, 90, "within"), On(Op::HandOver, 3, 90, "over"), On(Op::HandOver, 4, 90, "within"),
                  On(Op::Pause, 1, 0, "paused user"), On(Op::Pause, 2, 0, "paused user"), On(Op::Pause, 4, 0, "reads"),
                  On(Op::GiveBack, 3, 10, "resume"), On(Op::GiveBack, 4, 90, "resume"),
                  On(Op::GiveBack, 3, 10, "resume 1 2"), On(Op::Pause, 3, 0, "reads")}},
        BookCase{"AUserWithinItsSumLetsOnlyItsConnectionsWithinTheirOwnLimitRead",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), On(Op::HandOver, 1, 150, "over"), On(Op::HandOver, 2, 90, "within"),
                  On(Op::Pause, 1, 0, "paused"), On(Op::HandOver, 2, 20, "over"), On(Op::Pause, 2, 0, "paused"),
                  On(Op::GiveBack, 2, 20, "resume 2"), On(Op::GiveBack, 1, 50, "resume 1")}},
        // Records, however small, have a share of their own: a flood of tiny
        // frames stops at it although its bytes are far within the byte limits.
        BookCase{"RecordsHaveALimitOfTheirOwn",
                 Inbound(100, 250, 3, 5),
                 {Add(1, "a"), Add(2, "a"), Add(3, "b"), On(Op::HandOver, 1, 1, "within"),
                  On(Op::HandOver, 1, 1, "within"), On(Op::HandOver, 1, 1, "over"), On(Op::Pause, 1, 0, "paused"),
                  On(Op::HandOver, 2, 0, "within"), On(Op::HandOver, 2, 0, "over"), On(Op::Pause, 2, 0, "paused user"),
                  On(Op::HandOver, 3, 0, "within"), On(Op::Pause, 3, 0, "reads"), On(Op::GiveBack, 2, 0, "resume 2"),
                  On(Op::GiveBack, 1, 1, "resume 1")}},
        // The core may give bytes back after the close, even after the server
        // restarted; until then the user holds them. Given back whole, the
        // connection is forgotten: more for it is ignored.
        BookCase{"AClosedConnectionsBytesAndPeerStayUntilGivenBack",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), On(Op::HandOver, 1, 200, "over"), On(Op::Close, 1, 0, "resume"),
                  On(Op::Pause, 1, 0, "reads"), On(Op::Peer, 1, 0, "known"), Add(2, "a"),
                  On(Op::HandOver, 2, 60, "over"), On(Op::Pause, 2, 0, "paused user"), On(Op::Restart, 0, 0, ""),
                  On(Op::GiveBack, 1, 200, "resume 2"), On(Op::Peer, 1, 0, "unknown"),
                  On(Op::GiveBack, 1, 200, "resume"), On(Op::HandOver, 2, 180, "over"), On(Op::Pause, 2, 0, "paused")}},
        BookCase{"AStoppedConnectionThatClosesIsNotNamedAgain",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), On(Op::HandOver, 1, 150, "over"), On(Op::Pause, 1, 0, "paused"),
                  On(Op::Close, 1, 0, "resume"), On(Op::GiveBack, 1, 150, "resume")}},
        // A give-back for bytes never handed over, or beyond them, changes no count.
        BookCase{"WhatWasNeverHandedOverIsIgnored",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {On(Op::GiveBack, 9, 10, "resume"), Add(1, "a"), Add(2, "a"), On(Op::HandOver, 1, 10, "within"),
                  On(Op::HandOver, 2, 200, "over"), On(Op::GiveBack, 1, 1000, "resume"),
                  On(Op::HandOver, 2, 60, "over"), On(Op::Pause, 2, 0, "paused"), On(Op::HandOver, 1, 0, "over"),
                  On(Op::GiveBack, 2, 160, "resume 2"), On(Op::Pause, 1, 0, "reads")}},
        // Bytes read but not handed over count like those the core holds; with
        // nothing to come back, one connection may finish its frame.
        BookCase{"PartsOfFramesLetOneConnectionFinish",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), Add(3, "a"), On(Op::SetBuffered, 1, 90, "resume"),
                  On(Op::SetBuffered, 2, 90, "resume"), On(Op::SetBuffered, 3, 90, "resume"),
                  On(Op::Pause, 1, 0, "reads"), On(Op::Pause, 2, 0, "paused user"), On(Op::Pause, 3, 0, "paused user"),
                  On(Op::Pause, 1, 0, "reads"), On(Op::HandOver, 1, 90, "over"), On(Op::SetBuffered, 1, 0, "resume"),
                  On(Op::Pause, 1, 0, "paused user"), On(Op::GiveBack, 1, 90, "resume 1 2 3")}},
        // Whoever finishes its frame closes: another stopped one with a part of
        // a frame takes its place, so the user is never stuck for good.
        BookCase{"AFinisherThatClosesHandsOverToAnotherStoppedConnection",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), Add(2, "a"), Add(3, "a"), On(Op::SetBuffered, 1, 200, "resume"),
                  On(Op::SetBuffered, 2, 100, "resume"), On(Op::Pause, 1, 0, "reads"),
                  On(Op::Pause, 3, 0, "paused user"), On(Op::Pause, 2, 0, "paused user"),
                  On(Op::Close, 1, 0, "resume 2 3"), On(Op::SetBuffered, 3, 200, "resume"),
                  On(Op::Pause, 3, 0, "reads"), On(Op::Pause, 2, 0, "paused user"), On(Op::Close, 3, 0, "resume 2")}},
        // Its unread bytes count to its own limit only beside records held, so a
        // frame larger than that limit still completes.
        BookCase{"AConnectionHoldingNoRecordsIsJudgedByItsUserAlone",
                 Inbound(100, 250, SIZE_MAX, SIZE_MAX),
                 {Add(1, "a"), On(Op::SetBuffered, 1, 200, "resume"), On(Op::Pause, 1, 0, "reads"),
                  On(Op::HandOver, 1, 10, "over"), On(Op::Pause, 1, 0, "paused"),
                  On(Op::SetBuffered, 1, 90, "resume 1")}},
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
