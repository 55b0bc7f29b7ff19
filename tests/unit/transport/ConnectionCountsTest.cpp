// The connection limits' books: room in total and per user, and the oldest
// connection without HELLO named when too many wait for theirs.
#include "ConnectRate.h"
#include "ConnectionCounts.h"

#include <gtest/gtest.h>

namespace {

using ksu::CConnectionCounts;
using Admission = CConnectionCounts::Admission;

TEST(ConnectionCountsTest, AdmitsUpToTheTotalAndThePerUserCount)
{
    CConnectionCounts counts;
    counts.SetLimits(10, 2, 3);
    EXPECT_EQ(counts.Admit("a"), Admission::Admitted);
    counts.Add(1, "a");
    counts.Add(2, "a");
    EXPECT_EQ(counts.Admit("a"), Admission::UserFull);
    EXPECT_EQ(counts.Admit("b"), Admission::Admitted);
    counts.Add(3, "b");
    EXPECT_EQ(counts.Admit("b"), Admission::TotalFull);
    counts.Remove(1);
    EXPECT_EQ(counts.Admit("a"), Admission::Admitted);
    counts.Remove(1);  // a second removal changes nothing
    EXPECT_EQ(counts.Total(), 2u);
    EXPECT_EQ(counts.OfUser("a"), 1u);
}

TEST(ConnectionCountsTest, NamesTheOldestWithoutHelloWhenTooManyWait)
{
    CConnectionCounts counts;
    counts.SetLimits(2, 100, 100);
    EXPECT_EQ(counts.Add(1, "a"), 0u);
    EXPECT_EQ(counts.Add(2, "a"), 0u);
    counts.HelloCame(1);  // a connection that said HELLO waits no more
    EXPECT_EQ(counts.Add(3, "a"), 0u);
    EXPECT_EQ(counts.Add(4, "a"), 2u);
    counts.Remove(2);
    EXPECT_EQ(counts.Add(5, "a"), 3u);
    counts.Remove(3);
    counts.Remove(4);
    EXPECT_EQ(counts.Add(6, "a"), 0u);
    EXPECT_EQ(counts.Total(), 3u);
}

// Two seconds' worth at once, then the rate; each user on its own.
TEST(ConnectRateTest, AdmitsTwoSecondsWorthAtOnceThenAtTheRate)
{
    using std::chrono::milliseconds;
    ksu::CConnectRate rate;
    rate.SetLimit(3);
    const ksu::CConnectRate::Clock::time_point start;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(rate.Admit("a", start)) << i;
    }
    EXPECT_FALSE(rate.Admit("a", start));
    EXPECT_TRUE(rate.Admit("b", start));
    EXPECT_FALSE(rate.Admit("a", start + milliseconds(300)));
    EXPECT_TRUE(rate.Admit("a", start + milliseconds(340)));
    EXPECT_FALSE(rate.Admit("a", start + milliseconds(340)));
    const auto later = start + std::chrono::seconds(60);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(rate.Admit("a", later)) << i;
    }
    EXPECT_FALSE(rate.Admit("a", later));
}

}  // namespace
