#include "platform/NorvaConfig.h"

#include <gtest/gtest.h>

namespace {

struct RatioCase {
    double dRatio;
    int64_t nBase;
    int64_t nLimit;
};

TEST(COnlineClientConf, LimitIsTheFlooredProductOfBaseAndRatio)
{
    const RatioCase cases[] = {
        {1.0, 5000, 5000}, {0.5, 3000, 1500}, {0.0, 3000, 0}, {0.3333, 3000, 999}, {2.0, 5000, 10000},
        {1e30, 5000, 9200000000000000000}, {0.001, 5000, 5},
    };
    for (const RatioCase& c : cases) {
        COnlineClientConf::SetQueueSizeRatio(c.dRatio);
        EXPECT_EQ(COnlineClientConf::CalcMaxCountWithQueueSizeRatio(c.nBase), c.nLimit) << c.dRatio;
    }
    COnlineClientConf::SetQueueSizeRatio(-1.0);
}

}  // namespace
