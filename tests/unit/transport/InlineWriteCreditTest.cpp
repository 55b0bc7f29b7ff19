// A sending thread's credit for writing idle connections itself: drained by
// long writes, refilled at half the time that passes, never above its cap.
#include "InlineWriteCredit.h"

#include <gtest/gtest.h>

#include <thread>

namespace transport_test {
namespace {

using ksu::CInlineWriteCredit;
using std::chrono::microseconds;

struct CreditCase {
    const char* pszName;
    microseconds spent;  // written inline right after a full credit
    microseconds later;  // time until the next send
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
        bNext = CInlineWriteCredit::Allows(start + c.later);
    });
    sender.join();
    EXPECT_TRUE(bFirst);
    EXPECT_EQ(bNext, c.bAllowed);
}

INSTANTIATE_TEST_SUITE_P(
    Credit, InlineWriteCreditTest,
    ::testing::Values(CreditCase{"SmallWrite", microseconds{10}, microseconds{0}, true},
                      CreditCase{"DrainedBackToBack", microseconds{250}, microseconds{0}, false},
                      CreditCase{"RefilledByHalfTheGap", microseconds{300}, microseconds{200}, true},
                      CreditCase{"GapTooShortToRefill", microseconds{300}, microseconds{100}, false},
                      CreditCase{"CapHoldsAfterLongIdle", microseconds{260}, microseconds{0}, false}),
    [](const ::testing::TestParamInfo<CreditCase>& info) { return info.param.pszName; });

}  // namespace
}  // namespace transport_test
