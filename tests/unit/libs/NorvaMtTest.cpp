/*
 * Exercises the provider registry, the exception counters and the periodic collector behind the
 * static calls of CMtIntf. That state outlives a single test, so each test undoes what it adds:
 * providers are unregistered before they go out of scope, counters are reset and the collector is
 * stopped. Of the two fake providers, one answers at once with a fixed pair, and the other holds a
 * collection open so that an unregister can be seen waiting for it.
 */
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class CFixedProvider : public IMtInfo {
public:
    CFixedProvider(std::string strKey, std::string strValue)
        : m_strKey(std::move(strKey)), m_strValue(std::move(strValue))
    {}
    bool GetMtInfo(std::map<std::string, std::string>& mapInfo) override
    {
        ++nCalls;
        mapInfo[m_strKey] = m_strValue;
        return true;
    }
    std::atomic<int> nCalls{0};

private:
    std::string m_strKey;
    std::string m_strValue;
};

TEST(CMtIntf, CollectMergesEveryRegisteredProviderUntilItUnregisters)
{
    CFixedProvider first("a", "1");
    CFixedProvider second("b", "2");
    // The registry is given the addresses of stack objects, so both must be unregistered before
    // the test returns.
    CMtIntf::RegMtInfoCallback(&first);
    CMtIntf::RegMtInfoCallback(&second);
    const auto mapBoth = CMtIntf::Collect();
    CMtIntf::UnRegMtInfoCallback(&first);
    const auto mapOne = CMtIntf::Collect();
    CMtIntf::UnRegMtInfoCallback(&second);
    EXPECT_EQ(mapBoth, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(mapOne, (std::map<std::string, std::string>{{"b", "2"}}));
    EXPECT_TRUE(CMtIntf::Collect().empty());
}

// A provider that blocks inside its report until released.
class CBlockingProvider : public IMtInfo {
public:
    bool GetMtInfo(std::map<std::string, std::string>&) override
    {
        // The mutex guards both flags. The wait below releases it while it blocks, which lets the
        // test take it to look at bInside and to set bRelease.
        std::unique_lock<std::mutex> lock(mutex);
        bInside = true;
        wake.notify_all();
        wake.wait(lock, [this] { return bRelease; });
        // Cleared under the lock as the last step, so a false bInside after the unregister shows
        // that the report had run to its end.
        bInside = false;
        return true;
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool bInside = false;
    bool bRelease = false;
};

TEST(CMtIntf, UnregisterWaitsForARunningReport)
{
    CBlockingProvider provider;
    CMtIntf::RegMtInfoCallback(&provider);
    std::thread collector([] { CMtIntf::Collect(); });
    {
        std::unique_lock<std::mutex> lock(provider.mutex);
        // Without this wait the unregister could run before the collection reached the provider,
        // and there would be no running report to wait for.
        provider.wake.wait(lock, [&provider] { return provider.bInside; });
    }
    std::atomic<bool> bUnregistered{false};
    std::thread unregister([&] {
        CMtIntf::UnRegMtInfoCallback(&provider);
        bUnregistered = true;
    });
    {
        // While the test holds the mutex and bRelease is false, the provider cannot leave its
        // report, so an unregister that had already returned would be an error.
        std::lock_guard<std::mutex> guard(provider.mutex);
        EXPECT_FALSE(bUnregistered.load());
        provider.bRelease = true;
    }
    provider.wake.notify_all();
    unregister.join();
    collector.join();
    EXPECT_TRUE(bUnregistered.load());
    std::lock_guard<std::mutex> guard(provider.mutex);
    EXPECT_FALSE(provider.bInside);
}

TEST(CMtIntf, ExceptionTotalsAddUpAndKeepTheFlags)
{
    CMtIntf::ResetExceptions();
    // The call returns the running total of that name: 2, then 2 + 3 = 5. The other name has its
    // own count and starts at 1.
    EXPECT_EQ(CMtIntf::AddExceptonInfo("parse_dataex_fail", 2, false, true), 2u);
    EXPECT_EQ(CMtIntf::AddExceptonInfo("parse_dataex_fail", 3, false, true), 5u);
    EXPECT_EQ(CMtIntf::AddExceptonInfo("repeat_ipc_fd", 1, true, true), 1u);
    EXPECT_EQ(CMtIntf::ExceptionTotals(),
              (std::map<std::string, uint64_t>{{"parse_dataex_fail", 5}, {"repeat_ipc_fd", 1}}));
    const auto mapFlags = CMtIntf::ExceptionFlagsByName();
    EXPECT_FALSE(mapFlags.at("parse_dataex_fail").bFlag1);
    EXPECT_TRUE(mapFlags.at("parse_dataex_fail").bFlag2);
    CMtIntf::ResetExceptions();
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
}

TEST(CMtIntf, ConcurrentAddsLoseNoCount)
{
    // Four threads add 1000 each, so a single lost update would leave the total under 4000. The
    // reset comes first because the counters are shared with the other tests.
    CMtIntf::ResetExceptions();
    std::vector<std::thread> vecThreads;
    vecThreads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        vecThreads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                CMtIntf::AddExceptonInfo("x", 1, true, true);
            }
        });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_EQ(CMtIntf::ExceptionTotals().at("x"), 4000u);
    CMtIntf::ResetExceptions();
}

TEST(CMtIntf, CollectorRefusesAZeroIntervalAndStopsAtOnce)
{
    EXPECT_FALSE(CMtIntf::StartCollector(0, [](const std::map<std::string, std::string>&) {}));
    ASSERT_TRUE(CMtIntf::StartCollector(3600, [](const std::map<std::string, std::string>&) {}));
    // A second start is refused while a collector runs; after the stop a new one is accepted.
    EXPECT_FALSE(CMtIntf::StartCollector(3600, [](const std::map<std::string, std::string>&) {}));
    CMtIntf::StopCollector();  // returns without waiting for the hour
    ASSERT_TRUE(CMtIntf::StartCollector(3600, [](const std::map<std::string, std::string>&) {}));
    CMtIntf::StopCollector();
}

}  // namespace
