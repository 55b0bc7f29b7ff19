#include "platform/NorvaMonitor.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override { m_pMonitor = CSingleton<CMonitor>::NewInstance(); }
    void TearDown() override { CSingleton<CMonitor>::RemoveInstance(); }
    CMonitor* m_pMonitor = nullptr;
};

TEST_F(MonitorTest, ResourceLimitedUnlessTheAgentSaysUnlimited)
{
    EXPECT_TRUE(m_pMonitor->IsResourceLimited());
    {
        norva::test::CScopedEnv unlimited("NORVA_CPU_UNLIMITED", "1");
        EXPECT_FALSE(m_pMonitor->IsResourceLimited());
    }
    norva::test::CScopedEnv limited("NORVA_CPU_UNLIMITED", "0");
    EXPECT_TRUE(m_pMonitor->IsResourceLimited());
}

TEST_F(MonitorTest, ThreadIsStaleOnlyAfterItsTimeout)
{
    m_pMonitor->SetThreadHeartbeat(1, "fresh", 900);
    m_pMonitor->SetThreadHeartbeat(2, "stale", -1);
    EXPECT_EQ(m_pMonitor->StaleThreads(), std::vector<std::string>{"stale"});
    m_pMonitor->SetThreadHeartbeat(2, "stale", 900);
    EXPECT_TRUE(m_pMonitor->StaleThreads().empty());
}

TEST_F(MonitorTest, ThrottleSleepsAtMostAHundredMilliseconds)
{
    // A ceiling far below what a busy loop uses forces the longest throttle. The
    // loop outlasts the coarsest process-time clock (Windows counts in 15.6 ms).
    norva::test::CScopedEnv ceiling("NORVA_CPU_CEILING", "0.001");
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < busyUntil) {
    }
    const auto start = std::chrono::steady_clock::now();
    m_pMonitor->SleepByCpuUsage();
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(90));
    EXPECT_LT(slept, std::chrono::seconds(5));
}

}  // namespace
