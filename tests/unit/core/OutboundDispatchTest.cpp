/*
 * Checks who receives a queued message, and when, with connected and virtual clients mixed in one
 * table. SendIpcMsg queues a message for everybody and WriteToClient one for a single name; each
 * DispatchMsg then takes one message off the queue, calls the virtual clients that match and sends
 * to the connections. Deliveries are read from the recording clients and from the blocks kept by
 * the fake transport.
 */
#include "RoutingFixture.h"

namespace norva {
namespace test {
namespace {

using OutboundDispatchTest = RoutingTest;

TEST_F(OutboundDispatchTest, VirtualClientsAreCalledDuringTheWalkAndSendsFollowInTableOrder)
{
    std::vector<std::string> vecEvents;
    // The table order is a, v1, b, v2. Since a stands before v1 but is served after v2, the sends
    // are held back until the walk is over.
    AddConnectedClient(1, "a");
    CRecordingClient& first = AddVirtual("v1");
    AddConnectedClient(2, "b");
    CRecordingClient& second = AddVirtual("v2");
    first.fnOnReceive = [&] { vecEvents.push_back("v1"); };
    second.fnOnReceive = [&] { vecEvents.push_back("v2"); };
    Transport().fnOnSend = [&](void* pConnId) {
        vecEvents.push_back(pConnId == fake::ConnId(1) ? "send a" : "send b");
    };

    Core().SendIpcMsg("src", "T", "d");
    EXPECT_TRUE(Core().DispatchMsg());
    EXPECT_EQ(vecEvents, (std::vector<std::string>{"v1", "v2", "send a", "send b"}));
    EXPECT_EQ(QueuedCount(), 0u);
}

TEST_F(OutboundDispatchTest, AnEmptyQueueGivesFalse)
{
    AddVirtual("host");
    EXPECT_FALSE(Core().DispatchMsg());
    EXPECT_TRUE(Transport().Sent().empty());
}

TEST_F(OutboundDispatchTest, ATargetNameReachesEveryClientOfThatNameWhateverItsLists)
{
    AddConnectedClient(1, "t");
    CIpcClientPriIntf* pPicky = AddConnectedClient(2, "t");
    // Black lists for both the type and the sender, which would keep out this message if it were a
    // broadcast. A target name overrides them.
    Core().RegClientMsg(pPicky, {"T"}, {"src"}, true, true);
    CRecordingClient& host = AddVirtual("t");
    CRecordingClient& bystander = AddVirtual("other");
    AddConnectedClient(3, "other");

    ASSERT_TRUE(Core().WriteToClient("src", "t", "T", "d"));
    EXPECT_TRUE(Core().DispatchMsg());
    const std::string strEnvelope = R"({"type":"T","data":"d"})";
    EXPECT_EQ(SentTo(1), std::vector<std::string>{strEnvelope});
    EXPECT_EQ(SentTo(2), std::vector<std::string>{strEnvelope});
    EXPECT_TRUE(SentTo(3).empty());
    ASSERT_EQ(host.vecMsg.size(), 1u);
    EXPECT_EQ(host.vecMsg[0].strSrcClient, "src");
    EXPECT_TRUE(bystander.vecMsg.empty());
}

TEST_F(OutboundDispatchTest, NoClientOfTheSendersNameGetsItsMessage)
{
    AddConnectedClient(1, "s");
    CRecordingClient& sameName = AddVirtual("s");
    CRecordingClient& other = AddVirtual("o");
    Core().SendIpcMsg("s", "T", "d");
    // Accepted into the queue, but the sender's name is left out at dispatch, so nobody gets it.
    ASSERT_TRUE(Core().WriteToClient("s", "s", "T", "to myself"));
    EXPECT_EQ(DispatchAll(), 2u);
    EXPECT_TRUE(SentTo(1).empty());
    EXPECT_TRUE(sameName.vecMsg.empty());
    ASSERT_EQ(other.vecMsg.size(), 1u);
    EXPECT_EQ(other.vecMsg[0].strData, "d");
}

TEST_F(OutboundDispatchTest, AClientWithoutBit2IsLeftOutEvenWhenAddressed)
{
    CRecordingClient& deaf = AddVirtual("deaf");
    // Receiving hangs on the bit of value 2. A flag value of 1 lacks it, and 2 alone is enough, as
    // the next client shows.
    deaf.nRecvFlags = 1;
    CRecordingClient& bitOnly = AddVirtual("bit");
    bitOnly.nRecvFlags = 2;
    Core().SendIpcMsg("s", "T", "broadcast");
    ASSERT_TRUE(Core().WriteToClient("s", "deaf", "T", "addressed"));
    DispatchAll();
    EXPECT_TRUE(deaf.vecMsg.empty());
    ASSERT_EQ(bitOnly.vecMsg.size(), 1u);
    EXPECT_EQ(bitOnly.vecMsg[0].strData, "broadcast");
}

TEST_F(OutboundDispatchTest, AMessageNobodyTakesIsConsumedWithoutATrace)
{
    Transport().Connect(fake::ConnId(1), "ipc");  // takes only its automatic subscription
    CRecordingClient& picky = AddVirtual("picky");
    Core().RegClientMsg(&picky, {"wanted"}, {}, true, false);
    // Drops the lines written during the setup, so the check for an empty log covers the dispatch
    // alone.
    Log().Clear();
    Core().SendIpcMsg("s", "unwanted", "d");
    EXPECT_TRUE(Core().DispatchMsg());
    EXPECT_EQ(QueuedCount(), 0u);
    EXPECT_TRUE(Transport().Sent().empty());
    EXPECT_TRUE(picky.vecMsg.empty());
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(OutboundDispatchTest, AReceiverMayQueueAMessageWhichGoesInALaterTick)
{
    CRecordingClient& echo = AddVirtual("echo");
    CRecordingClient& listener = AddVirtual("listener");
    // Queues from inside the dispatch, so the core must accept new messages while it is calling a
    // client.
    echo.fnOnReceive = [&] {
        if (echo.vecMsg.size() == 1) {
            Core().SendIpcMsg("echo", "T", "reply");
            Core().WriteToClient("echo", "listener", "T", "addressed reply");
        }
    };
    Core().SendIpcMsg("s", "T", "first");
    EXPECT_TRUE(Core().DispatchMsg());
    // Both replies wait, and the listener has seen just the first message. The next two dispatches
    // deliver them one at a time, in the order they were queued.
    EXPECT_EQ(QueuedCount(), 2u);
    ASSERT_EQ(listener.vecMsg.size(), 1u);

    EXPECT_TRUE(Core().DispatchMsg());
    ASSERT_EQ(listener.vecMsg.size(), 2u);
    EXPECT_EQ(listener.vecMsg[1].strData, "reply");
    EXPECT_EQ(echo.vecMsg.size(), 1u);  // not back to its sender
    EXPECT_TRUE(Core().DispatchMsg());
    ASSERT_EQ(listener.vecMsg.size(), 3u);
    EXPECT_EQ(listener.vecMsg[2].strData, "addressed reply");
}

TEST_F(OutboundDispatchTest, AnEmptyTypeReachesAWhiteListOnlyBySenderOrByTheEmptyType)
{
    CRecordingClient& bySender = AddVirtual("by sender");
    Core().RegClientMsg(&bySender, {"T"}, {"s"}, true, false);
    CRecordingClient& byEmptyType = AddVirtual("by empty type");
    Core().RegClientMsg(&byEmptyType, {""}, {}, true, false);
    CRecordingClient& neither = AddVirtual("neither");
    Core().RegClientMsg(&neither, {"T"}, {"x"}, true, false);
    // The form without a type queues an empty one. A white list lets a message in when either its
    // type or its sender is listed: "s" matches the first client and "" the second, while "T" and
    // "x" match neither.
    Core().SendIpcMsg("s", "raw");
    DispatchAll();
    EXPECT_EQ(bySender.vecMsg.size(), 1u);
    EXPECT_EQ(byEmptyType.vecMsg.size(), 1u);
    EXPECT_TRUE(neither.vecMsg.empty());
}

}  // namespace
}  // namespace test
}  // namespace norva
