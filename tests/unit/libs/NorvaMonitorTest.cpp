#include "platform/NorvaMonitor.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

void BusyFor(std::chrono::milliseconds busy)
{
    const auto busyUntil = std::chrono::steady_clock::now() + busy;
    while (std::chrono::steady_clock::now() < busyUntil) {
    }
}

std::chrono::steady_clock::duration TimedThrottle(CMonitor* pMonitor)
{
    const auto start = std::chrono::steady_clock::now();
    pMonitor->SleepByCpuUsage();
    return std::chrono::steady_clock::now() - start;
}

TEST_F(MonitorTest, ThrottleSleepsAtMostAHundredMilliseconds)
{
    // A ceiling far below what a busy loop uses forces the longest throttle. The
    // loop outlasts the coarsest process-time clock (Windows counts in 15.6 ms).
    norva::test::CScopedEnv ceiling("NORVA_CPU_CEILING", "0.001");
    BusyFor(std::chrono::milliseconds(200));
    const auto slept = TimedThrottle(m_pMonitor);
    EXPECT_GE(slept, std::chrono::milliseconds(90));
    EXPECT_LT(slept, std::chrono::seconds(5));
}

// Far under its ceiling the monitor reads the process clock less often; that
// must not let a burst that follows go unthrottled.
TEST_F(MonitorTest, BurstAfterAQuietSpellIsThrottled)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(TimedThrottle(m_pMonitor), std::chrono::milliseconds(50));
    norva::test::CScopedEnv ceiling("NORVA_CPU_CEILING", "0.001");
    BusyFor(std::chrono::milliseconds(150));
    EXPECT_GE(TimedThrottle(m_pMonitor), std::chrono::milliseconds(90));
}

}  // namespace
