// The connect rate's bucket over time: two seconds' worth at once, then the rate.
#include "ConnectRate.h"

#include <gtest/gtest.h>

namespace {

using Clock = ksu::ConnectBucket::Clock;

TEST(ConnectRateTest, AdmitsTwoSecondsWorthAtOnceThenAtTheRate)
{
    using std::chrono::milliseconds;
    const ksu::ConnectRate rate = ksu::ConnectRateOf(3);
    ksu::ConnectBucket bucket;
    const Clock::time_point start;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(ksu::TakeConnectToken(bucket, rate, start)) << i;
    }
    EXPECT_FALSE(ksu::TakeConnectToken(bucket, rate, start));
    EXPECT_FALSE(ksu::TakeConnectToken(bucket, rate, start + milliseconds(300)));
    EXPECT_TRUE(ksu::TakeConnectToken(bucket, rate, start + milliseconds(340)));
    EXPECT_FALSE(ksu::TakeConnectToken(bucket, rate, start + milliseconds(340)));
    const auto later = start + std::chrono::seconds(60);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(ksu::TakeConnectToken(bucket, rate, later)) << i;
    }
    EXPECT_FALSE(ksu::TakeConnectToken(bucket, rate, later));
}

// Only a full bucket may be forgotten: a new one would give its user the burst again.
TEST(ConnectRateTest, ABucketIsFullOnlyOnceItHasFilledAgain)
{
    using std::chrono::milliseconds;
    const ksu::ConnectRate rate = ksu::ConnectRateOf(10);
    ksu::ConnectBucket bucket;
    const Clock::time_point start;
    EXPECT_TRUE(ksu::IsBucketFull(bucket, rate, start));
    EXPECT_TRUE(ksu::TakeConnectToken(bucket, rate, start));
    EXPECT_TRUE(ksu::TakeConnectToken(bucket, rate, start));
    EXPECT_FALSE(ksu::IsBucketFull(bucket, rate, start + milliseconds(150)));
    EXPECT_TRUE(ksu::IsBucketFull(bucket, rate, start + milliseconds(200)));
}

}  // namespace
