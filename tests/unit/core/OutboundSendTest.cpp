/*
 * Exercises the step that hands packed bytes to the transport, entered in three ways:
 * SendPackedMsg with batches built by hand, DispatchMsg for a queued message, and the
 * three-argument WriteToClient, which sends before it returns. QueueSendResults scripts the result
 * and error of the coming sends in order, and sends beyond the script are accepted. Any result
 * other than zero, positive or negative, is a refusal. TakeSendCounts gives the accepted sends
 * first, then the refused ones.
 */
#include "RoutingFixture.h"

#include "LogLines.h"

namespace norva {
namespace test {
namespace {

using OutboundSendTest = RoutingTest;

// The result is false as soon as one item is refused, even if a later one is accepted. The empty
// second item is skipped without using up a result or a count.
TEST_F(OutboundSendTest, ARefusedFirstSendStillLetsTheSecondGo)
{
    Transport().QueueSendResults({{-3, 104}});
    const std::string strOne = "one";
    const std::string strEmpty;
    const std::string strThree = "three";
    // The batch holds pointers to the strings, so they must outlive the SendPackedMsg call.
    IpcSendBatch batch{{{fake::ConnId(1), &strOne}, {fake::ConnId(2), &strEmpty}, {fake::ConnId(3), &strThree}}};
    EXPECT_FALSE(Core().SendPackedMsg(batch));

    const std::vector<fake::SentBlock> vecSent = Transport().Sent();
    // Sent() lists attempts, so the refused block is in it as well.
    ASSERT_EQ(vecSent.size(), 2u);
    EXPECT_EQ(vecSent[0].pConnId, fake::ConnId(1));
    EXPECT_EQ(vecSent[0].strBytes, "one");
    EXPECT_EQ(vecSent[1].pConnId, fake::ConnId(3));
    EXPECT_EQ(vecSent[1].strBytes, "three");
    EXPECT_EQ(TakeSendCounts(), (SendCounts{1, 1}));

    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineSendFail);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].nLevel, 3);
    EXPECT_EQ(vecLines[0].strFile, "IpcPrivate");
    EXPECT_EQ(vecLines[0].strText,
              Format("send ipc message to client %p fail, ret is -3, error is 104", fake::ConnId(1)));
}

TEST_F(OutboundSendTest, EmptyItemsAreSkippedAndAcceptedSendsAreCounted)
{
    const std::string strEmpty;
    const std::string strA = "a";
    // Without the length of 2 this string would be empty, and the item would be skipped instead of
    // sent.
    const std::string strWithNul("\0b", 2);
    EXPECT_TRUE(Core().SendPackedMsg({}));
    EXPECT_TRUE(Core().SendPackedMsg({{{fake::ConnId(1), &strEmpty}}}));
    EXPECT_TRUE(Transport().Sent().empty());
    EXPECT_TRUE(Core().SendPackedMsg({{{fake::ConnId(1), &strA}, {fake::ConnId(2), &strWithNul}}}));
    ASSERT_EQ(Transport().Sent().size(), 2u);
    EXPECT_EQ(Transport().Sent()[1].strBytes, std::string("\0b", 2));
    EXPECT_EQ(TakeSendCounts(), (SendCounts{2, 0}));
    EXPECT_TRUE(Log().Records().empty());
}

// The refusal shows up only in the counts: DispatchMsg still returns true, since it reports that a
// message was taken from the queue.
TEST_F(OutboundSendTest, DispatchIgnoresARefusalAndOtherReceiversStillGetTheMessage)
{
    AddConnectedClient(1, "a");
    AddConnectedClient(2, "b");
    Transport().QueueSendResults({{1, 32}});
    Core().SendIpcMsg("src", "T", "d");
    EXPECT_TRUE(Core().DispatchMsg());
    EXPECT_EQ(Transport().Sent().size(), 2u);
    EXPECT_EQ(TakeSendCounts(), (SendCounts{1, 1}));
}

TEST_F(OutboundSendTest, DirectWriteRefusesAnEmptyArgument)
{
    AddConnectedClient(1, "t");
    EXPECT_FALSE(Core().WriteToClient("", "t", "bytes"));
    EXPECT_FALSE(Core().WriteToClient("s", "", "bytes"));
    EXPECT_FALSE(Core().WriteToClient("s", "t", ""));
    EXPECT_TRUE(Transport().Sent().empty());
}

TEST_F(OutboundSendTest, DirectWriteWithoutAClientOfTheNameIsFalse)
{
    AddConnectedClient(1, "t");
    EXPECT_FALSE(Core().WriteToClient("s", "nobody", "bytes"));
    EXPECT_TRUE(Transport().Sent().empty());
}

// Flags and a registered type list that could hold back a queued message are set on the first
// client, and the flags on the virtual one, yet all three clients named "t" are reached.
TEST_F(OutboundSendTest, DirectWriteReachesEveryClientOfTheNameAtOnceWhateverItsFlagsAndLists)
{
    CIpcClientPriIntf* pFirst = AddConnectedClient(1, "t");
    pFirst->nRecvFlags = 0;
    Core().RegClientMsg(pFirst, {}, {"t"}, true, true);
    AddConnectedClient(2, "other");
    CRecordingClient& host = AddVirtual("t");
    host.nRecvFlags = 0;
    AddConnectedClient(3, "t");

    // The same name as sender and target: the no-echo rule of queued messages does not apply.
    EXPECT_TRUE(Core().WriteToClient("t", "t", std::string("raw\0", 4)));
    // Nothing was queued and no dispatch ran, so the sends below were made inside the call.
    EXPECT_EQ(QueuedCount(), 0u);
    EXPECT_EQ(SentTo(1), std::vector<std::string>{std::string("raw\0", 4)});
    EXPECT_EQ(SentTo(3), std::vector<std::string>{std::string("raw\0", 4)});
    EXPECT_TRUE(SentTo(2).empty());
    ASSERT_EQ(host.vecMsg.size(), 1u);
    EXPECT_EQ(host.vecMsg[0].strSrcClient, "t");
    // The three-argument form carries only bytes, so the record has neither type nor data.
    EXPECT_TRUE(host.vecMsg[0].strType.empty() && host.vecMsg[0].strData.empty());
}

// The first client accepts and the second refuses, which makes the answer false. A false result
// therefore does not mean that nobody received the bytes, and repeating the write could deliver
// them twice to the first client.
TEST_F(OutboundSendTest, DirectWriteIsFalseWhenASendIsRefused)
{
    AddConnectedClient(1, "t");
    AddConnectedClient(2, "t");
    Transport().QueueSendResults({{0, 0}, {7, 11}});
    EXPECT_FALSE(Core().WriteToClient("s", "t", "bytes"));
    EXPECT_EQ(Transport().Sent().size(), 2u);
    EXPECT_EQ(TakeSendCounts(), (SendCounts{1, 1}));
}

}  // namespace
}  // namespace test
}  // namespace norva
