// The outgoing limits at their edges: the connection's own, and its share while
// the server's total is over.
#include "OutgoingBudget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace transport_test {
namespace {

using ksu::SendResult;

constexpr size_t kMiB = 1024 * 1024;
// The connection's own limit comes first, then the server's total.
constexpr ksu::OutgoingLimits kLimits{4 * kMiB, 8 * kMiB};

// One call of AdmitOutgoing: the frame to queue, the bytes this connection has unsent and the
// bytes all connections have unsent, none of which include the frame yet.
struct BudgetCase {
    const char* pszName;
    size_t nFrame;
    size_t nUnsent;
    size_t nTotal;
    SendResult expected;
};

class OutgoingBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(OutgoingBudgetTest, Admits)
{
    const BudgetCase& c = GetParam();
    EXPECT_EQ(ksu::AdmitOutgoing(c.nFrame, c.nUnsent, c.nTotal, kLimits), c.expected);
}

// Rows come in pairs a byte apart: 100 + (4 MiB - 100) just fits, with 99 it is one byte over.
// Past the total, a connection may still queue up to a share, 1 MiB with these limits, and one
// with nothing unsent may take a larger frame. At SIZE_MAX, a plain sum with the frame would wrap
// to 99 and look far below the total, so OverTotal there checks the overflow.
INSTANTIATE_TEST_SUITE_P(
    Edges, OutgoingBudgetTest,
    ::testing::Values(BudgetCase{"Empty", 100, 0, 0, SendResult::Ok},
                      BudgetCase{"UpToTheOwnLimit", 100, 4 * kMiB - 100, 0, SendResult::Ok},
                      BudgetCase{"PastTheOwnLimit", 100, 4 * kMiB - 99, 0, SendResult::NoBuffers},
                      BudgetCase{"FrameOverTheOwnLimit", 4 * kMiB + 1, 0, 0, SendResult::NoBuffers},
                      BudgetCase{"OwnLimitFirstWhenTotalOver", 100, 4 * kMiB, SIZE_MAX, SendResult::NoBuffers},
                      BudgetCase{"TotalReachedByTheFrame", 100, 2 * kMiB, 8 * kMiB - 100, SendResult::Ok},
                      BudgetCase{"TotalPassedByTheFrame", 100, 2 * kMiB, 8 * kMiB - 99, SendResult::OverTotal},
                      BudgetCase{"TotalOverUpToTheShare", 100, kMiB - 100, 8 * kMiB, SendResult::Ok},
                      // The frame, not only what is queued already, counts to the share.
                      BudgetCase{"TotalOverFramePassesTheShare", 100, kMiB - 99, 8 * kMiB, SendResult::OverTotal},
                      BudgetCase{"TotalOverEmptyTakesAFrameAboveTheShare", 2 * kMiB, 0, 8 * kMiB, SendResult::Ok},
                      BudgetCase{"TotalAtItsMaximum", 100, 2 * kMiB, SIZE_MAX, SendResult::OverTotal}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace transport_test
