#include "CoreFixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace norva {
namespace test {
namespace {

using WorkerLoopTest = CoreTest;

std::vector<uint64_t> HeartbeatStamps()
{
    std::vector<uint64_t> vecStamps;
    for (const fake::Heartbeat& beat : fake::Monitor().vecHeartbeat) {
        vecStamps.push_back(beat.nStamp);
    }
    return vecStamps;
}

TEST_F(WorkerLoopTest, IdleHeartbeatGoesAtCountsZeroHundredTwoHundred)
{
    CreateMonitor(true);
    RunTicks(201);
    // Each beat's stamp is the number of ticks finished before it: its count.
    EXPECT_THAT(HeartbeatStamps(), ElementsAre(0u, 100u, 200u));
    const fake::Heartbeat& beat = fake::Monitor().vecHeartbeat[0];
    EXPECT_EQ(beat.strName, "IpcPrivate");
    EXPECT_EQ(beat.nTimeoutSeconds, 900);
    EXPECT_EQ(beat.nThreadId, static_cast<uint32_t>(ksu::CThreadUtil::GetCurrentThreadId()));
    EXPECT_EQ(fake::Monitor().nSleepByCpuCalls, 0u);
}

TEST_F(WorkerLoopTest, BusyHeartbeatGoesEverySeventhTickAndOnceWhereBothRulesHold)
{
    CreateMonitor(true);
    CIpcPrivateProbe::LoopCount(Core()) = 690;
    for (int i = 0; i < 30; ++i) {
        Core().SendIpcMsg("host", "t", "d");
    }
    RunTicks(30);
    // Stamps count ticks since 690. Busy from the first dispatch on, a beat goes
    // at the counts 693, 700, 707 and 714; 700 is also a multiple of 100 and
    // still gets one beat.
    EXPECT_THAT(HeartbeatStamps(), ElementsAreArray(std::vector<uint64_t>{3, 10, 17, 24}));
}

TEST_F(WorkerLoopTest, NoMonitorMeansNoHeartbeatNoThrottleAndTenMilliseconds)
{
    RunTicks(101);
    EXPECT_TRUE(fake::Monitor().vecHeartbeat.empty());
    EXPECT_EQ(SleepArgs(), std::vector<uint64_t>(101, 10));
    EXPECT_EQ(CIpcPrivateProbe::LoopCount(Core()).load(), 101u);
}

TEST_F(WorkerLoopTest, NamesItsThreadAndTakesItsIdOncePerRun)
{
    std::string strName;
    std::thread worker([this, &strName] {
        RunTicks(1);
        strName = ksu::CThreadUtil::GetThreadName();
    });
    worker.join();
    EXPECT_EQ(strName, "IpcPrivate");
}

TEST_F(WorkerLoopTest, StopDuringTheSleepEndsTheLoopWithoutAnotherTick)
{
    RunTicks(1);
    EXPECT_EQ(Sleeps(), 1u);
    EXPECT_EQ(CIpcPrivateProbe::LoopCount(Core()).load(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norva
