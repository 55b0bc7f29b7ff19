#include "CoreFixture.h"
#include "Wait.h"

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
    RunTicks(690);
    fake::Monitor().vecHeartbeat.clear();
    for (int i = 0; i < 30; ++i) {
        Core().SendIpcMsg("host", "t", "d");
    }
    RunTicks(30);
    // Busy from the first dispatch on, a beat goes at the counts 693, 700, 707
    // and 714; 700 is also a multiple of 100 and still gets one beat.
    EXPECT_THAT(HeartbeatStamps(), ElementsAreArray(std::vector<uint64_t>{693, 700, 707, 714}));
}

TEST_F(WorkerLoopTest, NoMonitorMeansNoHeartbeatNoThrottleAndTenMilliseconds)
{
    RunTicks(101);
    EXPECT_TRUE(fake::Monitor().vecHeartbeat.empty());
    EXPECT_EQ(SleepArgs(), std::vector<uint64_t>(101, 10));
    // The turns without a monitor were counted all the same: the first beat once
    // one is there goes at count 200.
    CreateMonitor(true);
    RunTicks(100);
    EXPECT_THAT(HeartbeatStamps(), ElementsAre(200u));
}

TEST_F(WorkerLoopTest, NamesItsThreadAndTakesItsIdOncePerRun)
{
    CreateMonitor(true);
    std::string strName;
    CIpcPrivate::WorkerState state{};
    std::thread worker([this, &strName, &state] {
        state = Core().BeginWorker();
        strName = ksu::CThreadUtil::GetThreadName();
    });
    worker.join();
    EXPECT_EQ(strName, "IpcPrivate");
    // A turn on another thread still beats with the id the run took.
    Core().WorkerTurn(state);
    ASSERT_EQ(fake::Monitor().vecHeartbeat.size(), 1u);
    EXPECT_EQ(fake::Monitor().vecHeartbeat[0].nThreadId, state.nThreadId);
    EXPECT_NE(state.nThreadId, static_cast<uint32_t>(ksu::CThreadUtil::GetCurrentThreadId()));
}

TEST_F(WorkerLoopTest, StopEndsTheRealWorkerAndNoTurnFollows)
{
    CreateMonitor(true);
    ASSERT_TRUE(Core().StartIPCServer());
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> guard(fake::Monitor().mutex);
        return !fake::Monitor().vecHeartbeat.empty();
    }));
    Core().StopIPCServer();
    EXPECT_FALSE(Core().IsThreadRunning());
    // A message queued after the stop stays queued: no turn dispatches it.
    Core().SendIpcMsg("host", "t", "d");
    EXPECT_EQ(ReportValue("ipc_msg_buff_count"), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norva
