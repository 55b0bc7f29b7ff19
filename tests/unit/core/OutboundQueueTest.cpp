#include "RoutingFixture.h"

#include "LogLines.h"
#include "platform/NorvaConfig.h"

using namespace norva;

namespace {

using OutboundQueueTest = RoutingTest;

std::list<IpcMsgInfoEx>& Queue(CIpcPrivate& core) { return CIpcPrivateProbe::Msgs(core); }

TEST_F(OutboundQueueTest, SendIpcMsgQueuesItsFieldsUncheckedAndExemptFromTheRateLimit)
{
    Core().SendIpcMsg("src", "T", "data");
    Core().SendIpcMsg("src", "raw bytes");
    Core().SendIpcMsg("", "", "");
    Core().SendIpcMsg("", "");
    ASSERT_EQ(Queue(Core()).size(), 4u);

    const IpcMsgInfoEx& msg = Queue(Core()).front();
    EXPECT_EQ(msg.strSrcClient, "src");
    EXPECT_EQ(msg.strType, "T");
    EXPECT_EQ(msg.strData, "data");
    EXPECT_TRUE(msg.strRawData.empty() && msg.strDstClient.empty());
    EXPECT_TRUE(msg.bIgnoreQps);
    EXPECT_EQ(msg.nDataType, 2u);
    EXPECT_EQ(msg.nPrio, 2);
    EXPECT_FALSE(msg.bDataEx || msg.bIpcMsg);

    const IpcMsgInfoEx& raw = *std::next(Queue(Core()).begin());
    EXPECT_EQ(raw.strSrcClient, "src");
    EXPECT_EQ(raw.strRawData, "raw bytes");
    EXPECT_TRUE(raw.strType.empty() && raw.strData.empty());
    EXPECT_TRUE(raw.bIgnoreQps);
    EXPECT_EQ(raw.nDataType, 2u);
}

TEST_F(OutboundQueueTest, WriteToClientRefusesAnyEmptyArgumentAndQueuesNothing)
{
    const struct {
        const char* pszSrc;
        const char* pszDst;
        const char* pszType;
        const char* pszData;
    } kEmpty[] = {{"", "d", "t", "x"}, {"s", "", "t", "x"}, {"s", "d", "", "x"}, {"s", "d", "t", ""}};
    for (const auto& row : kEmpty) {
        EXPECT_FALSE(Core().WriteToClient(row.pszSrc, row.pszDst, row.pszType, row.pszData));
    }
    EXPECT_TRUE(Queue(Core()).empty());

    ASSERT_TRUE(Core().WriteToClient("s", "d", "t", "x"));
    ASSERT_EQ(Queue(Core()).size(), 1u);
    const IpcMsgInfoEx& msg = Queue(Core()).front();
    EXPECT_EQ(msg.strSrcClient, "s");
    EXPECT_EQ(msg.strDstClient, "d");
    EXPECT_EQ(msg.strType, "t");
    EXPECT_EQ(msg.strData, "x");
    EXPECT_FALSE(msg.bIgnoreQps);
}

TEST_F(OutboundQueueTest, AtTheDefaultLimitThe5001stIsDiscardedAndLogged)
{
    for (int i = 0; i < 5001; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Queue(Core()).size(), 5000u);
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 1u);
    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineMsgQueueDrop);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].strText, "Discard ipc msg:1");
    EXPECT_EQ(vecLines[0].nLevel, 3);
    EXPECT_EQ(vecLines[0].strFile, "IpcPrivate");
    // The four-argument form answers true also when its message is discarded.
    EXPECT_TRUE(Core().WriteToClient("s", "d", "t", "x"));
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 2u);
}

TEST_F(OutboundQueueTest, DiscardsAreLoggedAtOneThen1001Then2001)
{
    COnlineClientConf::SetQueueSizeRatio(0.0);
    std::vector<std::string> vecTexts;
    for (int i = 0; i < 2001; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_TRUE(Queue(Core()).empty());
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 2001u);
    for (const ksu::LogRecord& record : Log().AtLine(norva::kLineMsgQueueDrop)) {
        vecTexts.push_back(record.strText);
    }
    EXPECT_EQ(vecTexts,
              (std::vector<std::string>{"Discard ipc msg:1", "Discard ipc msg:1001", "Discard ipc msg:2001"}));
}

TEST_F(OutboundQueueTest, TheLimitIsAskedForAtEveryMessage)
{
    // Ratios of binary fractions whose products lie between integers, so the floor
    // is the same on every floating-point unit.
    COnlineClientConf::SetQueueSizeRatio(1.0 / 1024);  // 4
    for (int i = 0; i < 5; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Queue(Core()).size(), 4u);
    COnlineClientConf::SetQueueSizeRatio(1.0 / 2048);  // 2: the queue is over it
    Core().SendIpcMsg("s", "t", "d");
    EXPECT_EQ(Queue(Core()).size(), 4u);
    COnlineClientConf::SetQueueSizeRatio(3.0 / 2048);  // 7
    for (int i = 0; i < 4; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Queue(Core()).size(), 7u);
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 3u);
}

// Each string of a message counts against the byte budget: one field of 5 bytes
// fits a budget of 5 and is discarded under a budget of 4.
TEST_F(OutboundQueueTest, EveryStringOfAMessageCountsAgainstTheByteBudget)
{
    using Field = std::string IpcMsgInfoEx::*;
    const std::pair<const char*, Field> fields[] = {
        {"strSrcClient", &IpcMsgInfoEx::strSrcClient}, {"strType", &IpcMsgInfoEx::strType},
        {"strData", &IpcMsgInfoEx::strData},           {"strObjId", &IpcMsgInfoEx::strObjId},
        {"strRawData", &IpcMsgInfoEx::strRawData},     {"strDstClient", &IpcMsgInfoEx::strDstClient},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.first);
        IpcMsgInfoEx msg;
        msg.*field.second = "12345";
        Queue(Core()).clear();
        CIpcPrivateProbe::MsgListDrop(Core()) = 0;
        CIpcPrivateProbe::MsgQueueMaxBytes(Core()) = 4;
        Core().PushMsg(msg);
        EXPECT_TRUE(Queue(Core()).empty());
        EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 1u);
        CIpcPrivateProbe::MsgQueueMaxBytes(Core()) = 5;
        Core().PushMsg(msg);
        EXPECT_EQ(Queue(Core()).size(), 1u);
        EXPECT_TRUE(Core().DispatchMsg());  // gives its bytes back to the budget
    }
}

TEST_F(OutboundQueueTest, ByteBudgetTakesMessagesUpToItAndFreesWhatLeaves)
{
    CIpcPrivateProbe::MsgQueueMaxBytes(Core()) = 12;
    Core().SendIpcMsg("s", "t", "dddd");  // 6 bytes
    Core().SendIpcMsg("s", "t", "ddd");   // 5: 11 queued
    Core().SendIpcMsg("s", "t", "dd");    // 4: over, discarded
    Core().SendIpcMsg("s", "t");          // 2: 13, over, discarded
    Core().SendIpcMsg("s", "");           // 1: exactly 12
    EXPECT_EQ(Queue(Core()).size(), 3u);
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 2u);
    EXPECT_TRUE(Core().WriteToClient("s", "d", "t", "x"));  // 4, over
    EXPECT_EQ(Queue(Core()).size(), 3u);

    EXPECT_TRUE(Core().DispatchMsg());  // the 6 bytes leave
    Core().SendIpcMsg("s", "t", "dddd");
    EXPECT_EQ(Queue(Core()).size(), 3u);
    Core().StopIPCServer();  // the queue goes, and its bytes with it
    for (int i = 0; i < 2; ++i) {
        Core().SendIpcMsg("s", "t", "dddd");
    }
    EXPECT_EQ(Queue(Core()).size(), 2u);
    EXPECT_EQ(CIpcPrivateProbe::MsgListDrop(Core()), 3u);
}

// One counter and one pacing for both limits, as the report reads them.
TEST_F(OutboundQueueTest, BudgetAndCountDiscardsShareTheCounterAndItsLine)
{
    CIpcPrivateProbe::MsgQueueMaxBytes(Core()) = 1;
    for (int i = 0; i < 1000; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    CIpcPrivateProbe::MsgQueueMaxBytes(Core()) = COnlineClientConf::kDefaultMsgQueueMaxBytes;
    COnlineClientConf::SetQueueSizeRatio(0.0);
    Core().SendIpcMsg("s", "t", "d");
    std::vector<std::string> vecTexts;
    for (const ksu::LogRecord& record : Log().AtLine(norva::kLineMsgQueueDrop)) {
        vecTexts.push_back(record.strText);
    }
    EXPECT_EQ(vecTexts, (std::vector<std::string>{"Discard ipc msg:1", "Discard ipc msg:1001"}));
    std::map<std::string, std::string> mapInfo;
    Core().GetMtInfo(mapInfo);
    EXPECT_EQ(mapInfo["ipc_msg_list_drop"], "1001");
}

TEST_F(OutboundQueueTest, TwoMessagesLeaveInTwoTicksInQueueOrder)
{
    CRecordingClient& host = AddVirtual("host");
    Core().SendIpcMsg("s", "t", "first");
    Core().SendIpcMsg("s", "t", "second");
    RunTicks(1);
    ASSERT_EQ(host.vecMsg.size(), 1u);
    EXPECT_EQ(host.vecMsg[0].strData, "first");
    RunTicks(1);
    ASSERT_EQ(host.vecMsg.size(), 2u);
    EXPECT_EQ(host.vecMsg[1].strData, "second");
    EXPECT_FALSE(Core().DispatchMsg());
}

}  // namespace
