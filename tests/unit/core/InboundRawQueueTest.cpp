// Raw intake: the transport's data callbacks, the bounded raw queue and the
// worker's step that takes one record from it.
#include "CoreFixture.h"
#include "InboundSupport.h"
#include "LogLines.h"
#include "QueueReader.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace norva {
namespace test {
namespace {

using fake::ConnId;
using namespace std::string_literals;

// Plays both sides of the raw queue on the test's own thread: Push() stands in for the transport,
// Core().PopRawMsg() for one step of the worker. RawCount() and BuffSize() show what waits in
// between, and Msgs() takes out the messages that handling produced, so a second call returns only
// what was queued since the first.
class InboundRawQueueTest : public CoreTest {
protected:
    // The length is passed on its own, so NUL bytes in strData get through. An empty string would
    // arrive as length 0, which is refused as a null message and not queued.
    void Push(uintptr_t nId, const std::string& strData, int32_t nKind = IPC_RAW_KIND_DATA)
    {
        Core().PushRawMsg(ConnId(nId), strData.data(), static_cast<int32_t>(strData.size()), nKind);
    }
    // Each block is 2 bytes, so 3000 of them account for 6000 bytes.
    void PushMany(uintptr_t nId, size_t nCount)
    {
        for (size_t i = 0; i < nCount; ++i) {
            Push(nId, "{}");
        }
    }
    uint64_t RawCount() { return ReportValue("ipc_raw_msg_buff_count"); }
    uint64_t BuffSize() { return ReportValue("ipc_raw_msg_buff_size"); }
    std::vector<QueuedMsg> Msgs() { return TakeQueued(Core()); }
    // The budget takes effect through a new start. Callers add their client before this and push
    // after it, so they rely on the start leaving known clients in place.
    void SetMaxBytes(uint64_t nBytes) { StartWithSettings({{"NORVA_RAW_QUEUE_MAX_BYTES", std::to_string(nBytes)}}); }
    // A name that was never counted reads as 0, because operator[] creates a missing entry with
    // that value.
    uint64_t Total(const std::string& strName) { return CMtIntf::ExceptionTotals()[strName]; }
    // Checks level and source file of each drop line on the way, so callers compare only the
    // texts. Lines pile up until Log().Clear(), so a second call also returns the earlier ones.
    std::vector<std::string> DropLines()
    {
        std::vector<std::string> vecText;
        for (const ksu::LogRecord& record : Log().AtLine(norva::kLineRawQueueDrop)) {
            EXPECT_EQ(record.nLevel, ksu::KSU_LOG_WARNING);
            EXPECT_EQ(record.strFile, "IpcPrivate");
            vecText.push_back(record.strText);
        }
        return vecText;
    }
};

// Each case spoils one argument and leaves the others valid, so a missing check shows up under its
// own name.
struct NullCase {
    const char* pszName;
    const char* pData;
    int32_t nLen;
    void* pConnId;
};

TEST_F(InboundRawQueueTest, NullDataLengthOrConnectionIsIgnored)
{
    // The connection has a name, so a refusal can't come from the lookup of the client.
    AddConnectedClient(1, "A");
    const char* pszData = "{}";
    const std::vector<NullCase> vecCase = {
        {"null data", nullptr, 2, ConnId(1)},
        {"length 0", pszData, 0, ConnId(1)},
        {"negative length", pszData, -1, ConnId(1)},
        {"null connection", pszData, 2, nullptr},
    };
    for (const NullCase& test : vecCase) {
        SCOPED_TRACE(test.pszName);
        Log().Clear();
        Core().PushRawMsg(test.pConnId, test.pData, test.nLen, IPC_RAW_KIND_DATA);
        const std::vector<ksu::LogRecord> vecRecord = Log().Records();
        ASSERT_EQ(vecRecord.size(), 1u);
        EXPECT_EQ(vecRecord[0].strText, "receive null ipc message");
        EXPECT_EQ(vecRecord[0].nLevel, ksu::KSU_LOG_WARNING);
    }
    EXPECT_EQ(RawCount(), 0u);
    EXPECT_EQ(BuffSize(), 0u);
    // A null message is logged but not counted, unlike data from a connection without a name.
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
}

TEST_F(InboundRawQueueTest, DataWithoutAClientNameIsDroppedAndCounted)
{
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "");
    // Connection 9 is unknown and connection 2 is known with an empty name; both must end the same
    // way. Client 1 is there so that a lookup falling back to some other client would be noticed.
    for (uintptr_t nId : {uintptr_t{9}, uintptr_t{2}}) {
        SCOPED_TRACE(nId);
        Log().Clear();
        Push(nId, "{}");
        const std::vector<ksu::LogRecord> vecRecord = Log().AtLine(norva::kLineRawNoClientName);
        ASSERT_EQ(vecRecord.size(), 1u);
        char szExpected[64];
        // The text of %p depends on the C runtime, so the expected line is formatted here instead
        // of being written out.
        std::snprintf(szExpected, sizeof(szExpected), "cant not find client name for ipc %p", ConnId(nId));
        EXPECT_EQ(vecRecord[0].strText, szExpected);
        EXPECT_EQ(vecRecord[0].nLevel, ksu::KSU_LOG_WARNING);
        EXPECT_EQ(vecRecord[0].strFile, "IpcPrivate");
    }
    EXPECT_EQ(RawCount(), 0u);
    EXPECT_EQ(BuffSize(), 0u);
    EXPECT_EQ(CMtIntf::ExceptionTotals(), (std::map<std::string, uint64_t>{{"recv_data_without_ipc_name", 2}}));
    const CMtIntf::ExceptionFlags flags = CMtIntf::ExceptionFlagsByName()["recv_data_without_ipc_name"];
    EXPECT_TRUE(flags.bFlag1);
    EXPECT_TRUE(flags.bFlag2);
}

TEST_F(InboundRawQueueTest, RecordCarriesTheBytesConnectionKindAndFirstMatchingName)
{
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "B");
    // A second entry for the same connection: the lookup must stop at the first, which gives "B".
    AddConnectedClient(2, "B-later");
    const std::string strBytes = "a\0b\xff"s;
    CSimpleSerialization block;
    block.AddString("type", "T");
    const std::string strFrame = DataExFrame(block.Serialization(), "d");
    Push(2, strBytes);
    Push(2, strFrame, IPC_RAW_KIND_DATA_EX);
    EXPECT_EQ(RawCount(), 2u);
    EXPECT_EQ(BuffSize(), strBytes.size() + strFrame.size());

    // PopRawMsg() returns false only when nothing is left, so this drains the queue.
    while (Core().PopRawMsg()) {
    }
    // Taking a record reports its connection and byte count back to the transport, once for each
    // record and in queue order.
    EXPECT_EQ(Transport().Releases(), (std::vector<fake::DataBytes>{{ConnId(2), static_cast<int>(strBytes.size())},
                                                                    {ConnId(2), static_cast<int>(strFrame.size())}}));
    const std::vector<QueuedMsg> vecQueued = Msgs();
    ASSERT_EQ(vecQueued.size(), 2u);
    EXPECT_EQ(vecQueued[0].msg.strSrcClient, "B");
    EXPECT_EQ(vecQueued[0].strSentBytes, strBytes);
    EXPECT_FALSE(vecQueued[0].msg.bDataEx);
    EXPECT_EQ(vecQueued[1].msg.strSrcClient, "B");
    EXPECT_TRUE(vecQueued[1].msg.bDataEx);
}

TEST_F(InboundRawQueueTest, CallbacksQueuePlainAndExtendedData)
{
    // With no worker running, nothing takes records in the background and the count of 2 below
    // stays put.
    StartWithoutWorker();
    AddConnectedClient(1, "A");
    Transport().Data(ConnId(1), "plain");
    Transport().DataEx(ConnId(1), "extended");
    EXPECT_EQ(RawCount(), 2u);
    // The plain block is queued as it came; the other, as extended data, is
    // too short a frame.
    while (Core().PopRawMsg()) {
    }
    const std::vector<QueuedMsg> vecQueued = Msgs();
    ASSERT_EQ(vecQueued.size(), 1u);
    EXPECT_EQ(vecQueued[0].strSentBytes, "plain");
    // The total is the failure code, not a number of failures: "extended" has 8 bytes, fewer than
    // the 16 of a frame header, which is the length fault 2.
    EXPECT_EQ(Total("parse_dataex_fail"), 2u);
}

TEST_F(InboundRawQueueTest, CallbacksWithoutACoreDoNothing)
{
    StartWithoutWorker();
    // Keeps the registered callbacks, so they can still be called once the core is gone, as a late
    // transport event would.
    const fake::InitRecord record = Transport().Inits().back();
    CSingleton<CIpcPrivate>::RemoveInstance();
    ASSERT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    Log().Clear();
    record.pfnData(ConnId(1), "{}", 2);
    record.pfnDataEx(ConnId(1), "{}", 2);
    // With a core in place, connection 1 would log a missing client name. An empty log shows that
    // the callbacks return before that.
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(InboundRawQueueTest, QueueTakes3000BlocksAndDropsTheNext)
{
    AddConnectedClient(1, "A");
    PushMany(1, 3000);
    EXPECT_EQ(RawCount(), 3000u);
    EXPECT_EQ(BuffSize(), 6000u);
    EXPECT_TRUE(DropLines().empty());

    // Two drops but one line: the number in it is the running total, and a line is written when
    // that total is 1, 1001, 2001 and so on.
    Push(1, "dropped");
    Push(1, "dropped");
    EXPECT_EQ(RawCount(), 3000u);
    EXPECT_EQ(BuffSize(), 6000u);
    EXPECT_EQ(Total("ipc_raw_msg_list_drop"), 2u);
    EXPECT_EQ(DropLines(), std::vector<std::string>{"drop raw ipc message 1"});
    const CMtIntf::ExceptionFlags flags = CMtIntf::ExceptionFlagsByName()["ipc_raw_msg_list_drop"];
    EXPECT_TRUE(flags.bFlag1);
    EXPECT_TRUE(flags.bFlag2);
}

TEST_F(InboundRawQueueTest, LimitOfZeroDropsEveryBlockAndLogsOncePerThousand)
{
    AddConnectedClient(1, "A");
    // A limit of 0 refuses even the first block for an empty queue.
    COnlineClientConf::SetQueueSizeRatio(0.0);
    // One more than 2000, so that the third line, at 2001, is just reached.
    PushMany(1, 2001);
    EXPECT_EQ(RawCount(), 0u);
    EXPECT_EQ(BuffSize(), 0u);
    EXPECT_EQ(Total("ipc_raw_msg_list_drop"), 2001u);
    EXPECT_EQ(DropLines(), (std::vector<std::string>{"drop raw ipc message 1", "drop raw ipc message 1001",
                                                     "drop raw ipc message 2001"}));
}

TEST_F(InboundRawQueueTest, DropLineFollowsTheMetricsTotal)
{
    AddConnectedClient(1, "A");
    COnlineClientConf::SetQueueSizeRatio(0.0);
    // Drops counted elsewhere in the process share the total.
    CMtIntf::AddExceptonInfo("ipc_raw_msg_list_drop", 999, true, true);
    // This drop makes the total 1000, which gets no line; the next makes it 1001 and does.
    Push(1, "{}");
    EXPECT_TRUE(DropLines().empty());
    Push(1, "{}");
    EXPECT_EQ(DropLines(), std::vector<std::string>{"drop raw ipc message 1001"});

    // The line shows the total's low 32 bits: 2^32 + 705 = 4294968001.
    Log().Clear();
    // The total stands at 1001, so adding 4294966999 brings it to 4294968000 and the next push to
    // 4294968001. That ends in 001 and gets a line, though the 705 it prints would not: the pacing
    // uses the full total. The literal is too large for 32 bits, so the subtraction is done in 64.
    CMtIntf::AddExceptonInfo("ipc_raw_msg_list_drop", 4294968000u - 1001u, true, true);
    Push(1, "{}");
    EXPECT_EQ(Total("ipc_raw_msg_list_drop"), 4294968001u);
    EXPECT_EQ(DropLines(), std::vector<std::string>{"drop raw ipc message 705"});
}

TEST_F(InboundRawQueueTest, LimitIsAskedAtEveryBlock)
{
    AddConnectedClient(1, "A");
    PushMany(1, 2);
    // Now below the 2 blocks already queued. They stay, and only the new one is refused.
    COnlineClientConf::SetQueueSizeRatio(0.0005);  // limit 1
    Push(1, "dropped");
    EXPECT_EQ(RawCount(), 2u);
    EXPECT_EQ(Total("ipc_raw_msg_list_drop"), 1u);
    COnlineClientConf::SetQueueSizeRatio(1.0);
    Push(1, "queued");
    EXPECT_EQ(RawCount(), 3u);
    while (Core().PopRawMsg()) {
    }
    const std::vector<QueuedMsg> vecQueued = Msgs();
    ASSERT_EQ(vecQueued.size(), 3u);
    EXPECT_EQ(vecQueued[2].strSentBytes, "queued");
}

// Cases run one after another on the same core. vecQueued is replayed from left to right before
// nNext is pushed, and bQueued says whether count and bytes must grow or the drop total must.
struct RawBudgetCase {
    const char* pszName;
    std::vector<size_t> vecQueued;  // block sizes queued first
    size_t nNext;                   // the size of the block then pushed
    bool bQueued;
};

// The budget counts the data bytes of the queued records; a block that would
// take their sum past it is dropped like one over the count.
TEST_F(InboundRawQueueTest, ByteBudgetTakesABlockUpToItAndDropsOneOverIt)
{
    constexpr uint64_t kBudget = 10;
    // With a budget of 10, 4 + 6 fits exactly and 4 + 7 = 11 doesn't. A block of 11 is refused
    // even by an empty queue. In the last case 6 + 4 fills the budget, taking the front record
    // gives 6 back, and the next 6 fits again.
    const RawBudgetCase cases[] = {
        {"below", {4}, 5, true},
        {"at", {4}, 6, true},
        {"over", {4}, 7, false},
        {"one block over it", {}, 11, false},
        {"a full queue", {6, 4}, 1, false},
        {"room left by a taken record", {6, 4, 0}, 6, true},
    };
    AddConnectedClient(1, "A");
    SetMaxBytes(kBudget);
    // Carried across the cases, because the metrics total isn't reset between them.
    uint64_t nDrops = 0;
    for (const RawBudgetCase& test : cases) {
        SCOPED_TRACE(test.pszName);
        // Empties what the previous case left, since its bytes would count against this one's
        // budget.
        while (Core().PopRawMsg()) {
        }
        for (size_t nSize : test.vecQueued) {
            if (nSize == 0) {
                EXPECT_TRUE(Core().PopRawMsg());  // 0 stands for taking the front record
            } else {
                Push(1, std::string(nSize, 'q'));
            }
        }
        const uint64_t nBefore = RawCount();
        const uint64_t nBytesBefore = BuffSize();
        Push(1, std::string(test.nNext, 'n'));
        nDrops += test.bQueued ? 0 : 1;
        EXPECT_EQ(RawCount(), nBefore + (test.bQueued ? 1 : 0));
        EXPECT_EQ(BuffSize(), nBytesBefore + (test.bQueued ? test.nNext : 0));
        EXPECT_EQ(Total("ipc_raw_msg_list_drop"), nDrops);
    }
}

// One counter and one pacing for both limits: the 1001st drop is logged whichever
// limit made it.
TEST_F(InboundRawQueueTest, BudgetAndCountDropsShareTheCounterAndItsLine)
{
    AddConnectedClient(1, "A");
    // Smaller than the 2 bytes of a "{}", so the byte budget drops each of the 1000 blocks that
    // follow.
    SetMaxBytes(1);
    PushMany(1, 1000);
    StartWithoutWorker();  // the default budget again
    // Now the count limit makes the drop. The metrics total and the log carry over from the first
    // start, so this is drop 1001.
    COnlineClientConf::SetQueueSizeRatio(0.0);
    PushMany(1, 1);
    EXPECT_EQ(Total("ipc_raw_msg_list_drop"), 1001u);
    EXPECT_EQ(DropLines(), (std::vector<std::string>{"drop raw ipc message 1", "drop raw ipc message 1001"}));
}

TEST_F(InboundRawQueueTest, PopOnAnEmptyQueueChangesNothing)
{
    EXPECT_FALSE(Core().PopRawMsg());
    // The size is unsigned: subtracting for a record that isn't there would show as a huge value.
    EXPECT_EQ(BuffSize(), 0u);
    EXPECT_TRUE(Msgs().empty());
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
}

TEST_F(InboundRawQueueTest, RecordsAreHandledInOrderAcrossConnections)
{
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "B");
    Push(1, R"({"type":"a1"})");
    Push(2, R"({"type":"b1"})");
    Push(1, R"({"type":"a2"})");
    // Each text is 13 bytes, so 3 × 13 = 39, and 26 after the first is taken.
    EXPECT_EQ(BuffSize(), 39u);

    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_EQ(RawCount(), 2u);
    EXPECT_EQ(BuffSize(), 26u);
    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_FALSE(Core().PopRawMsg());
    EXPECT_EQ(BuffSize(), 0u);

    std::vector<std::pair<std::string, std::string>> vecSeen;
    for (const QueuedMsg& queued : Msgs()) {
        vecSeen.emplace_back(queued.msg.strSrcClient, queued.msg.strType);
    }
    // Both connections share one queue, so B's record keeps its place between the two from A.
    EXPECT_EQ(vecSeen, (std::vector<std::pair<std::string, std::string>>{{"A", "a1"}, {"B", "b1"}, {"A", "a2"}}));
}

// The result is true for every record taken, whatever its handling gave.
TEST_F(InboundRawQueueTest, PopIsTrueForARecordThatHandlingDrops)
{
    AddConnectedClient(1, "A");
    Push(1, "not a frame", IPC_RAW_KIND_DATA_EX);
    // The drain loops in these tests depend on this: a false here would end them with records
    // still waiting.
    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_TRUE(Msgs().empty());
    EXPECT_EQ(Total("parse_dataex_fail"), 2u);
    EXPECT_EQ(BuffSize(), 0u);
}

// Connection events act at once; data still waiting keeps the name it was
// taken in under.
TEST_F(InboundRawQueueTest, DisconnectWhileDataWaitsKeepsTheCapturedName)
{
    ConnectIpc(1, "A");
    // The name "A" is stored with the record at this point. By the time it is taken, the client is
    // gone and a lookup would find nothing.
    Push(1, R"({"type":"late"})");
    DisconnectIpc(1, "A");
    ASSERT_EQ(FindClient("A"), nullptr);
    // Also takes the notice out of the queue, so the single message expected below can only be the
    // late data.
    ASSERT_EQ(Msgs().size(), 1u);  // the disconnect notice

    EXPECT_TRUE(Core().PopRawMsg());
    const std::vector<QueuedMsg> vecQueued = Msgs();
    ASSERT_EQ(vecQueued.size(), 1u);
    EXPECT_EQ(vecQueued[0].msg.strSrcClient, "A");
    EXPECT_EQ(vecQueued[0].msg.strType, "late");
}

// The naming flag is process-wide and never cleared, so this runs in a fresh
// process of its own.
TEST_F(InboundRawQueueTest, FirstDataEventNamesItsThreadOncePerProcess)
{
    // The threadsafe style runs the test program anew for the child, which therefore starts with
    // the flag unset whatever other tests did before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string strFirst;
            std::string strSecond;
            // An argument fault still names the thread: naming comes first.
            std::thread first([&] {
                // Joined before the second thread starts, so it is certain which of them brings
                // the first data event.
                Core().PushRawMsg(nullptr, nullptr, 0, IPC_RAW_KIND_DATA);
                strFirst = ksu::CThreadUtil::GetThreadName();
            });
            first.join();
            std::thread second([&] {
                // Valid arguments this time, and still no name is given: the flag is already set.
                // Each thread reads its own name before it ends.
                Core().PushRawMsg(ConnId(1), "{}", 2, IPC_RAW_KIND_DATA);
                strSecond = ksu::CThreadUtil::GetThreadName();
            });
            second.join();
            std::fprintf(stderr, "first=%s second=%s\n", strFirst.c_str(), strSecond.c_str());
            std::exit(strFirst == "ipc_server_read" && strSecond != "ipc_server_read" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first=ipc_server_read");
}

}  // namespace
}  // namespace test
}  // namespace norva
