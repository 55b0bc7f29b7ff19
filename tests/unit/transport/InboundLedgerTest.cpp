// The books of inbound input: the bytes and records the core holds per
// connection and per user, the bytes read and not yet handed over, when reading
// stops, and which connections read again as they come back.
#include "InboundLedger.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ksu::CInboundLedger;
using Pause = CInboundLedger::Pause;
using Ids = std::vector<uint64_t>;

constexpr size_t kPerConnection = 100;
constexpr size_t kPerUser = 250;

class InboundLedgerTest : public ::testing::Test {
protected:
    void SetUp() override { m_ledger.SetLimits(kByteLimits); }

    static constexpr ksu::InboundLimits kByteLimits{kPerConnection, kPerUser, SIZE_MAX, SIZE_MAX};

    CInboundLedger m_ledger;
};

TEST_F(InboundLedgerTest, StopsAConnectionOverItsLimitUntilItIsWithinAgain)
{
    m_ledger.Open(1, "u");
    m_ledger.HandOver(1, kPerConnection);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
    m_ledger.HandOver(1, 30);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::Connection);
    EXPECT_EQ(m_ledger.GiveBack(1, 20), Ids{});
    EXPECT_EQ(m_ledger.GiveBack(1, 10), Ids{1});
    EXPECT_EQ(m_ledger.GiveBack(1, 10), Ids{});  // named once per stop
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
}

// Many connections do not multiply a user's quota, and another user reads on.
TEST_F(InboundLedgerTest, StopsEveryConnectionOfAUserOverItsSumAndNoOtherUser)
{
    for (uint64_t nId : {1, 2, 3}) {
        m_ledger.Open(nId, "flooder");
        m_ledger.HandOver(nId, 90);
    }
    m_ledger.Open(4, "other");
    m_ledger.HandOver(4, 90);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::User);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    EXPECT_EQ(m_ledger.PauseIfOver(4), Pause::None);
    // Still over the sum: nobody reads yet.
    EXPECT_EQ(m_ledger.GiveBack(3, 10), Ids{});
    EXPECT_EQ(m_ledger.GiveBack(4, 90), Ids{});
    // Back within: every stopped connection of the user reads again.
    EXPECT_EQ(m_ledger.GiveBack(3, 10), (Ids{1, 2}));
    EXPECT_EQ(m_ledger.PauseIfOver(3), Pause::None);
}

TEST_F(InboundLedgerTest, AUserWithinItsSumLetsOnlyItsConnectionsWithinTheirOwnLimitRead)
{
    m_ledger.Open(1, "u");
    m_ledger.Open(2, "u");
    m_ledger.HandOver(1, 150);
    m_ledger.HandOver(2, 90);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::Connection);
    m_ledger.HandOver(2, 20);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::Connection);
    EXPECT_EQ(m_ledger.GiveBack(2, 20), Ids{2});
    EXPECT_EQ(m_ledger.GiveBack(1, 50), Ids{1});
}

// The core may give back bytes after the connection closed, even after the
// server restarted; until then they still count to the user.
TEST_F(InboundLedgerTest, BytesOfAClosedConnectionCountToItsUserUntilGivenBack)
{
    m_ledger.Open(1, "u");
    m_ledger.HandOver(1, 200);
    m_ledger.Close(1);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);  // closed: reads nothing more
    m_ledger.Open(2, "u");
    m_ledger.HandOver(2, 60);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    m_ledger.SetLimits(kByteLimits);  // a restart keeps the books
    EXPECT_EQ(m_ledger.GiveBack(1, 200), Ids{2});
    // Given back whole, the closed connection is forgotten: more for it is ignored.
    EXPECT_EQ(m_ledger.GiveBack(1, 200), Ids{});
    m_ledger.HandOver(2, 180);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::Connection);
}

TEST_F(InboundLedgerTest, AStoppedConnectionThatClosesIsNotNamedAgain)
{
    m_ledger.Open(1, "u");
    m_ledger.HandOver(1, 150);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::Connection);
    m_ledger.Close(1);
    EXPECT_EQ(m_ledger.GiveBack(1, 150), Ids{});
}

// A give-back for bytes never handed over, or beyond them, changes no count.
TEST_F(InboundLedgerTest, IgnoresWhatWasNeverHandedOver)
{
    EXPECT_EQ(m_ledger.GiveBack(9, 10), Ids{});
    m_ledger.Open(1, "u");
    m_ledger.Open(2, "u");
    m_ledger.HandOver(1, 10);
    m_ledger.HandOver(2, 200);
    EXPECT_EQ(m_ledger.GiveBack(1, 1000), Ids{});
    m_ledger.HandOver(2, 60);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::Connection);
    m_ledger.HandOver(1, 0);
    EXPECT_EQ(m_ledger.GiveBack(2, 160), Ids{2});
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
}

// Records, however small, have a share of their own: a flood of tiny frames
// stops at it although its bytes are far within the byte limits.
TEST_F(InboundLedgerTest, StopsAConnectionAndAUserAtTheirShareOfRecords)
{
    m_ledger.SetLimits(ksu::InboundLimits{kPerConnection, kPerUser, 3, 5});
    m_ledger.Open(1, "u");
    m_ledger.Open(2, "u");
    m_ledger.Open(3, "other");
    EXPECT_FALSE(m_ledger.HandOver(1, 1));
    EXPECT_FALSE(m_ledger.HandOver(1, 1));
    EXPECT_TRUE(m_ledger.HandOver(1, 1));  // the third: hand over no more
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::Connection);
    EXPECT_FALSE(m_ledger.HandOver(2, 0));
    EXPECT_TRUE(m_ledger.HandOver(2, 0));  // the user's fifth
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    EXPECT_FALSE(m_ledger.HandOver(3, 0));
    EXPECT_EQ(m_ledger.PauseIfOver(3), Pause::None);
    EXPECT_EQ(m_ledger.GiveBack(2, 0), Ids{2});  // 4 of the user's, 3 of the first's
    EXPECT_EQ(m_ledger.GiveBack(1, 1), Ids{1});
}

// Bytes read but not handed over count like those the core holds: many
// connections each holding part of a frame stop at the user's limit.
TEST_F(InboundLedgerTest, PartsOfFramesCountAgainstTheUserAndOneConnectionMayFinishItsFrame)
{
    for (uint64_t nId : {1, 2, 3}) {
        m_ledger.Open(nId, "u");
        EXPECT_EQ(m_ledger.SetBuffered(nId, 90), Ids{});
    }
    // Nothing the core holds will come back: one connection may finish its frame.
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    EXPECT_EQ(m_ledger.PauseIfOver(3), Pause::User);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
    EXPECT_TRUE(m_ledger.HandOver(1, 90));
    EXPECT_EQ(m_ledger.SetBuffered(1, 0), Ids{});
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::User);  // its frame is handed over; it waits too
    EXPECT_EQ(m_ledger.GiveBack(1, 90), (Ids{1, 2, 3}));
}

// Whoever finishes its frame closes: another stopped one with a part of a frame
// takes its place, so the user is never stuck for good.
TEST_F(InboundLedgerTest, AFinisherThatClosesHandsOverToAnotherStoppedConnection)
{
    m_ledger.Open(1, "u");
    m_ledger.Open(2, "u");
    m_ledger.Open(3, "u");
    m_ledger.SetBuffered(1, 200);
    m_ledger.SetBuffered(2, 100);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
    EXPECT_EQ(m_ledger.PauseIfOver(3), Pause::User);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    EXPECT_EQ(m_ledger.Close(1), (Ids{2, 3}));  // back within: both read again
    m_ledger.SetBuffered(3, 200);
    EXPECT_EQ(m_ledger.PauseIfOver(3), Pause::None);
    EXPECT_EQ(m_ledger.PauseIfOver(2), Pause::User);
    EXPECT_EQ(m_ledger.Close(3), Ids{2});
}

// A connection's own limit counts its unread bytes only beside records held, so
// a frame larger than that limit still completes.
TEST_F(InboundLedgerTest, AConnectionHoldingNoRecordsIsJudgedByItsUserAlone)
{
    m_ledger.Open(1, "u");
    m_ledger.SetBuffered(1, 2 * kPerConnection);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::None);
    m_ledger.HandOver(1, 10);
    EXPECT_EQ(m_ledger.PauseIfOver(1), Pause::Connection);
    EXPECT_EQ(m_ledger.SetBuffered(1, kPerConnection - 10), Ids{1});
}

}  // namespace
