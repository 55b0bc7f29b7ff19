// A sending thread's credit for writing idle connections itself: drained by
// writes back to back, refilled by the time between sends, never above its cap,
// and not by the short pauses of a batch to many receivers.
#include "InlineWriteCredit.h"

#include <gtest/gtest.h>

#include <thread>

namespace transport_test {
namespace {

using ksu::CInlineWriteCredit;
using std::chrono::microseconds;

struct CreditCase {
    const char* pszName;
    microseconds spent;  // written inline by the first send, from a full credit
    microseconds gap;    // from the first send's end to the next send
    bool bAllowed;
};

class InlineWriteCreditTest : public ::testing::TestWithParam<CreditCase> {};

TEST_P(InlineWriteCreditTest, AllowsWhileCreditIsLeft)
{
    const CreditCase& c = GetParam();
    bool bFirst = false;
    bool bNext = false;
    // The credit is the thread's own: a fresh thread starts full.
    std::thread sender([&] {
        const CInlineWriteCredit::Clock::time_point start = CInlineWriteCredit::Clock::now();
        bFirst = CInlineWriteCredit::Allows(start);
        CInlineWriteCredit::Spend(c.spent);
        const CInlineWriteCredit::Clock::time_point end = start + c.spent;
        CInlineWriteCredit::Ended(end);
        bNext = CInlineWriteCredit::Allows(end + c.gap);
    });
    sender.join();
    EXPECT_TRUE(bFirst);
    EXPECT_EQ(bNext, c.bAllowed);
}

INSTANTIATE_TEST_SUITE_P(Credit, InlineWriteCreditTest,
                         ::testing::Values(CreditCase{"SmallWrite", microseconds{10}, microseconds{0}, true},
                                           CreditCase{"DrainedBackToBack", microseconds{250}, microseconds{0}, false},
                                           CreditCase{"RefilledByTheGap", microseconds{300}, microseconds{60}, true},
                                           CreditCase{"GapTooShortToRefill", microseconds{300}, microseconds{40},
                                                      false},
                                           CreditCase{"NoMoreThanTheCap", microseconds{260}, microseconds{0}, false}),
                         [](const ::testing::TestParamInfo<CreditCase>& info) { return info.param.pszName; });

// A batch to a thousand receivers: once drained, the pauses between its
// admissions, however many, never pay for another write.
TEST(InlineWriteCreditBatchTest, ShortPausesOfABatchDoNotAddUp)
{
    bool bAnyAllowed = false;
    bool bAllowedAfterAPause = false;
    std::thread sender([&] {
        CInlineWriteCredit::Clock::time_point now = CInlineWriteCredit::Clock::now();
        CInlineWriteCredit::Allows(now);
        CInlineWriteCredit::Spend(microseconds{260});
        for (int i = 0; i < 1000; ++i) {
            now += microseconds{1};
            CInlineWriteCredit::Ended(now);
            now += microseconds{2};
            bAnyAllowed = CInlineWriteCredit::Allows(now) || bAnyAllowed;
        }
        CInlineWriteCredit::Ended(now);
        bAllowedAfterAPause = CInlineWriteCredit::Allows(now + microseconds{50});
    });
    sender.join();
    EXPECT_FALSE(bAnyAllowed);
    EXPECT_TRUE(bAllowedAfterAPause);
}

}  // namespace
}  // namespace transport_test
