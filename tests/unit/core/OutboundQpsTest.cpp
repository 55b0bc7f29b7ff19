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
        CIpcClientPriIntf* pClient = AddConnectedClient(1, "limited");
        Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":)" +
                                                  std::to_string(nQps) + "}");
        return pClient;
    }
    // The worker's turns so far are the ticks the limit counts.
    void SetTick(uint64_t nTick)
    {
        ASSERT_GE(nTick, Sleeps());
        RunTicks(nTick - Sleeps());
    }
    // One addressed message through the queue at the current tick; whether it was sent.
    bool SendAtTick()
    {
        const size_t nBefore = SentTo(1).size();
        Core().WriteToClient("src", "limited", "T", "d");
        Core().DispatchMsg();
        return SentTo(1).size() > nBefore;
    }
    // The drops since set-up; each report gives those since the last.
    uint64_t Dropped()
    {
        m_nDropped += ReportValue("ipc_msg_drop_by_qps");
        return m_nDropped;
    }

private:
    uint64_t m_nDropped = 0;
};

TEST_F(OutboundQpsTest, AWindowOf100TicksPassesTheFirstNqpsMessages)
{
    CIpcClientPriIntf* pClient = ConnectLimited(3);
    SetTick(1000);
    EXPECT_TRUE(SendAtTick());
    SetTick(1001);
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
    EXPECT_FALSE(SendAtTick());
    SetTick(1099);
    EXPECT_FALSE(SendAtTick());
    EXPECT_EQ(Dropped(), 2u);
    EXPECT_EQ(pClient->nQpsCount, 5);  // withheld messages count too

    // The first message 100 ticks after the window began opens the next one, so
    // windows need not start at multiples of 100.
    SetTick(1100);
    EXPECT_TRUE(SendAtTick());
    EXPECT_EQ(pClient->nQpsTick, 1100u);
    EXPECT_EQ(pClient->nQpsCount, 1);
    SetTick(1150);
    EXPECT_TRUE(SendAtTick());
    EXPECT_TRUE(SendAtTick());
    EXPECT_FALSE(SendAtTick());
    EXPECT_EQ(Dropped(), 3u);
}

TEST_F(OutboundQpsTest, SendIpcMsgMessagesAreNeverLimited)
{
    CIpcClientPriIntf* pClient = ConnectLimited(1);
    SetTick(500);
    for (int i = 0; i < 5; ++i) {
        Core().SendIpcMsg("src", "T", "d");
    }
    DispatchAll();
    EXPECT_EQ(SentTo(1).size(), 5u);
    EXPECT_EQ(Dropped(), 0u);
    EXPECT_EQ(pClient->nQpsCount, 0);
}

// What a connected process sends is limited like a direct write.
TEST_F(OutboundQpsTest, AClientsOwnMessagesAreLimited)
{
    ConnectLimited(1);
    SetTick(500);
    for (int i = 0; i < 3; ++i) {
        Core().HandleIpcData(R"({"type":"T"})", IPC_RAW_KIND_DATA, "src", nullptr);
    }
    DispatchAll();
    EXPECT_EQ(SentTo(1).size(), 1u);
    EXPECT_EQ(Dropped(), 2u);
}

TEST_F(OutboundQpsTest, AWindowSpansTheWrapOfTheLow32BitsOfTheTickCounter)
{
    // A window that opened 50 ticks before the wrap with its one message: the
    // client's fields as that message left them.
    CIpcClientPriIntf* pClient = ConnectLimited(1);
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    pClient->nQpsTick = static_cast<uint32_t>(kWrap - 50);
    pClient->nQpsCount = 1;
    SetTick(49);
    EXPECT_FALSE(SendAtTick());
    SetTick(50);
    EXPECT_TRUE(SendAtTick());
    EXPECT_EQ(pClient->nQpsTick, 50u);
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

// Two host threads write to one limited client at once, each holding the table
// only shared: no count may be lost or doubled.
TEST_F(OutboundQpsTest, TwoThreadsApplyingTheLimitToOneClientLoseNoCount)
{
    constexpr int kPerThread = 20000;
    constexpr int32_t kQps = 1000;
    CIpcClientPriIntf* pClient = ConnectLimited(kQps);
    SetTick(500);
    auto fnApply = [this] {
        for (int i = 0; i < kPerThread; ++i) {
            Core().WriteToClient("src", "limited", "d");
        }
    };
    std::thread first(fnApply);
    std::thread second(fnApply);
    first.join();
    second.join();
    EXPECT_EQ(SentTo(1).size(), static_cast<size_t>(kQps));
    EXPECT_EQ(Dropped(), static_cast<uint64_t>(2 * kPerThread - kQps));
    EXPECT_EQ(pClient->nQpsCount, 2 * kPerThread);
}

}  // namespace
}  // namespace test
}  // namespace norva
