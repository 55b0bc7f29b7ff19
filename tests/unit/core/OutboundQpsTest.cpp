#include "RoutingFixture.h"

#include <thread>

namespace norva {
namespace test {
namespace {

class OutboundQpsTest : public RoutingTest {
protected:
    // An IPC client "limited" on connection 1 that takes every message, with the
    // limit set by its own registration request.
    CIpcClientPriIntf* ConnectLimited(int32_t nQps)
    {
        CIpcClientPriIntf* pClient = ConnectOpen(1, "limited");
        Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":)" +
                                                  std::to_string(nQps) + "}");
        return pClient;
    }
    void SetTick(uint64_t nTick) { CIpcPrivateProbe::LoopCount(Core()) = nTick; }
    // One addressed message through the queue at the current tick; whether it was sent.
    bool SendAtTick()
    {
        const size_t nBefore = SentTo(1).size();
        Core().WriteToClient("src", "limited", "T", "d");
        Core().DispatchMsg();
        return SentTo(1).size() > nBefore;
    }
    uint64_t Dropped() { return CIpcPrivateProbe::MsgDropByQps(Core()); }
};

TEST_F(OutboundQpsTest, AWindowOf100TicksPassesTheFirstNqpsMessages)
{
    ConnectLimited(3);
    SetTick(1000);
    EXPECT_TRUE(SendAtTick());
    SetTick(1001);
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
    EXPECT_FALSE(SendAtTick());
    SetTick(1099);
    EXPECT_FALSE(SendAtTick());
    EXPECT_EQ(Dropped(), 2u);
    EXPECT_EQ(IpcClient(1)->nQpsCount, 5);  // withheld messages count too

    // The first message 100 ticks after the window began opens the next one, so
    // windows need not start at multiples of 100.
    SetTick(1100);
    EXPECT_TRUE(SendAtTick());
    EXPECT_EQ(IpcClient(1)->nQpsTick, 1100u);
    EXPECT_EQ(IpcClient(1)->nQpsCount, 1);
    SetTick(1150);
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
    EXPECT_FALSE(SendAtTick());
    EXPECT_EQ(Dropped(), 3u);
}

TEST_F(OutboundQpsTest, SendIpcMsgMessagesAreNeverLimited)
{
    ConnectLimited(1);
    SetTick(500);
    for (int i = 0; i < 5; ++i) {
        Core().SendIpcMsg("src", "T", "d");
    }
    DispatchAll();
    EXPECT_EQ(SentTo(1).size(), 5u);
    EXPECT_EQ(Dropped(), 0u);
    EXPECT_EQ(IpcClient(1)->nQpsCount, 0);
}

TEST_F(OutboundQpsTest, AWindowSpansTheWrapOfTheLow32BitsOfTheTickCounter)
{
    ConnectLimited(1);
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    SetTick(kWrap - 50);
    EXPECT_TRUE(SendAtTick());
    EXPECT_EQ(IpcClient(1)->nQpsTick, static_cast<uint32_t>(kWrap - 50));
    SetTick(kWrap + 49);
    EXPECT_FALSE(SendAtTick());
    SetTick(kWrap + 50);
    EXPECT_TRUE(SendAtTick());
    EXPECT_EQ(IpcClient(1)->nQpsTick, 50u);
}

TEST_F(OutboundQpsTest, ANewLimitAppliesAtOnceAndQpsZeroRemovesIt)
{
    ConnectLimited(3);
    SetTick(700);
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
    Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":1})");
    EXPECT_FALSE(SendAtTick());
    Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":-1})");
    EXPECT_FALSE(SendAtTick());
    Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":0})");
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
}

TEST_F(OutboundQpsTest, VirtualClientsHaveNoLimit)
{
    CRecordingClient& host = AddVirtual("host");
    host.nQps = 1;
    SetTick(300);
    for (int i = 0; i < 3; ++i) {
        Core().WriteToClient("src", "host", "T", "d");
    }
    DispatchAll();
    EXPECT_EQ(host.vecMsg.size(), 3u);
    EXPECT_EQ(Dropped(), 0u);
}

TEST_F(OutboundQpsTest, ADirectWriteToALimitedClientIsTrueAndSendsNothing)
{
    ConnectLimited(1);
    SetTick(300);
    EXPECT_TRUE(Core().WriteToClient("src", "limited", "first"));
    EXPECT_TRUE(Core().WriteToClient("src", "limited", "second"));
    EXPECT_EQ(SentTo(1), std::vector<std::string>{"first"});
    EXPECT_EQ(Dropped(), 1u);
}

// The worker and host threads apply the limit to one client at once, each
// holding the table only shared: no count may be lost or doubled.
TEST_F(OutboundQpsTest, TwoThreadsApplyingTheLimitToOneClientLoseNoCount)
{
    constexpr int kPerThread = 20000;
    constexpr int32_t kQps = 1000;
    CIpcClientPriIntf* pClient = ConnectLimited(kQps);
    SetTick(5000);
    IpcMsgInfoEx msg;
    msg.strType = "T";
    msg.strData = "d";
    size_t nPacked[2] = {0, 0};
    auto fnApply = [&](int nThread) {
        for (int i = 0; i < kPerThread; ++i) {
            IpcSendBatch batch;
            ksu::CReadLockUtil guard(CIpcPrivateProbe::ClientLock(Core()));
            Core().PackMsg(pClient, msg, batch, ReceiverFaults::kContain);
            nPacked[nThread] += batch.vecItem.size();
        }
    };
    std::thread first(fnApply, 0);
    std::thread second(fnApply, 1);
    first.join();
    second.join();
    EXPECT_EQ(nPacked[0] + nPacked[1], static_cast<size_t>(kQps));
    EXPECT_EQ(Dropped(), static_cast<uint64_t>(2 * kPerThread - kQps));
    EXPECT_EQ(pClient->nQpsCount, 2 * kPerThread);
}

}  // namespace
}  // namespace test
}  // namespace norva
