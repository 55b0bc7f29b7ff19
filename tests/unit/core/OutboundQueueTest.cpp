#include "RoutingFixture.h"

#include "LogLines.h"
#include "QueueReader.h"
#include "ScopedEnv.h"
#include "platform/NorvaConfig.h"

namespace norva {
namespace test {
namespace {

class OutboundQueueTest : public RoutingTest {
protected:
    MsgQueueReport Level() { return TakeMsgQueueReport(Core()); }
    // The byte budget as an operator sets it, read by a start.
    void SetMaxBytes(uint64_t nBytes) { StartWithSettings({{"NORVA_MSG_QUEUE_MAX_BYTES", std::to_string(nBytes)}}); }
};

TEST_F(OutboundQueueTest, SendIpcMsgQueuesItsFieldsUncheckedAndExemptFromTheRateLimit)
{
    Core().SendIpcMsg("src", "T", "data");
    Core().SendIpcMsg("src", "raw bytes");
    Core().SendIpcMsg("", "", "");
    Core().SendIpcMsg("", "");
    const std::vector<QueuedMsg> vecQueued = TakeQueued(Core());
    ASSERT_EQ(vecQueued.size(), 4u);

    // Addressed to no one, as a message record for virtual clients, the
    // envelope for IPC clients.
    const QueuedMsg& typed = vecQueued[0];
    ASSERT_TRUE(typed.bCalled);
    EXPECT_EQ(typed.nDataType, 2u);
    EXPECT_EQ(typed.msg.strSrcClient, "src");
    EXPECT_EQ(typed.msg.strType, "T");
    EXPECT_EQ(typed.msg.strData, "data");
    EXPECT_EQ(typed.msg.nPrio, 2);
    EXPECT_FALSE(typed.msg.bDataEx);
    EXPECT_EQ(typed.strSentBytes, R"({"type":"T","data":"data"})");

    const QueuedMsg& raw = vecQueued[1];
    ASSERT_TRUE(raw.bCalled);
    EXPECT_EQ(raw.nDataType, 2u);
    EXPECT_EQ(raw.msg.strSrcClient, "src");
    EXPECT_TRUE(raw.msg.strType.empty() && raw.msg.strData.empty());
    EXPECT_EQ(raw.strSentBytes, "raw bytes");
    // Unchecked: the empty ones are queued as well.
    EXPECT_TRUE(vecQueued[2].bCalled && vecQueued[3].bCalled);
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
    EXPECT_TRUE(TakeQueued(Core()).empty());

    ASSERT_TRUE(Core().WriteToClient("s", kVirtualReaderName, "t", "x"));
    const std::vector<QueuedMsg> vecQueued = TakeQueued(Core());
    ASSERT_EQ(vecQueued.size(), 1u);
    // Addressed: the other reader does not get it.
    EXPECT_FALSE(vecQueued[0].bSent);
    ASSERT_TRUE(vecQueued[0].bCalled);
    EXPECT_EQ(vecQueued[0].msg.strSrcClient, "s");
    EXPECT_EQ(vecQueued[0].msg.strType, "t");
    EXPECT_EQ(vecQueued[0].msg.strData, "x");
}

TEST_F(OutboundQueueTest, AtTheDefaultLimitThe5001stIsDiscardedAndLogged)
{
    for (int i = 0; i < 5001; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Level(), (MsgQueueReport{5000, 1}));
    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineMsgQueueDrop);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].strText, "Discard ipc msg:1");
    EXPECT_EQ(vecLines[0].nLevel, 3);
    EXPECT_EQ(vecLines[0].strFile, "IpcPrivate");
    // The four-argument form answers true also when its message is discarded.
    EXPECT_TRUE(Core().WriteToClient("s", "d", "t", "x"));
    EXPECT_EQ(Level(), (MsgQueueReport{5000, 1}));
}

TEST_F(OutboundQueueTest, DiscardsAreLoggedAtOneThen1001Then2001)
{
    COnlineClientConf::SetQueueSizeRatio(0.0);
    std::vector<std::string> vecTexts;
    for (int i = 0; i < 2001; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    for (const ksu::LogRecord& record : Log().AtLine(norva::kLineMsgQueueDrop)) {
        vecTexts.push_back(record.strText);
    }
    EXPECT_EQ(vecTexts,
              (std::vector<std::string>{"Discard ipc msg:1", "Discard ipc msg:1001", "Discard ipc msg:2001"}));
    EXPECT_EQ(Level(), (MsgQueueReport{0, 2001}));
    // The pacing follows the drops since the report: the next one is logged.
    Core().SendIpcMsg("s", "t", "d");
    EXPECT_EQ(Log().AtLine(norva::kLineMsgQueueDrop).back().strText, "Discard ipc msg:1");
}

TEST_F(OutboundQueueTest, TheLimitIsAskedForAtEveryMessage)
{
    // Ratios of binary fractions whose products lie between integers, so the floor
    // is the same on every floating-point unit.
    COnlineClientConf::SetQueueSizeRatio(1.0 / 1024);  // 4
    for (int i = 0; i < 5; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Level(), (MsgQueueReport{4, 1}));
    COnlineClientConf::SetQueueSizeRatio(1.0 / 2048);  // 2: the queue is over it
    Core().SendIpcMsg("s", "t", "d");
    EXPECT_EQ(Level(), (MsgQueueReport{4, 1}));
    COnlineClientConf::SetQueueSizeRatio(3.0 / 2048);  // 7
    for (int i = 0; i < 4; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    EXPECT_EQ(Level(), (MsgQueueReport{7, 1}));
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
        SetMaxBytes(4);
        Core().PushMsg(msg);
        EXPECT_EQ(Level(), (MsgQueueReport{0, 1}));
        SetMaxBytes(5);
        Core().PushMsg(msg);
        EXPECT_EQ(Level(), (MsgQueueReport{1, 0}));
        EXPECT_TRUE(Core().DispatchMsg());  // gives its bytes back to the budget
    }
}

TEST_F(OutboundQueueTest, ByteBudgetTakesMessagesUpToItAndFreesWhatLeaves)
{
    SetMaxBytes(12);
    Core().SendIpcMsg("s", "t", "dddd");  // 6 bytes
    Core().SendIpcMsg("s", "t", "ddd");   // 5: 11 queued
    Core().SendIpcMsg("s", "t", "dd");    // 4: over, discarded
    Core().SendIpcMsg("s", "t");          // 2: 13, over, discarded
    Core().SendIpcMsg("s", "");           // 1: exactly 12
    EXPECT_EQ(Level(), (MsgQueueReport{3, 2}));
    EXPECT_TRUE(Core().WriteToClient("s", "d", "t", "x"));  // 4, over
    EXPECT_EQ(Level(), (MsgQueueReport{3, 1}));

    EXPECT_TRUE(Core().DispatchMsg());  // the 6 bytes leave
    Core().SendIpcMsg("s", "t", "dddd");
    EXPECT_EQ(Level(), (MsgQueueReport{3, 0}));
    Core().StopIPCServer();  // the queue goes, and its bytes with it
    for (int i = 0; i < 2; ++i) {
        Core().SendIpcMsg("s", "t", "dddd");
    }
    EXPECT_EQ(Level(), (MsgQueueReport{2, 0}));
}

// One counter and one pacing for both limits, as the report reads them.
TEST_F(OutboundQueueTest, BudgetAndCountDiscardsShareTheCounterAndItsLine)
{
    SetMaxBytes(1);
    for (int i = 0; i < 1000; ++i) {
        Core().SendIpcMsg("s", "t", "d");
    }
    StartWithoutWorker();  // the default budget again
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
}  // namespace test
}  // namespace norva
