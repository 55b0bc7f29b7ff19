// The statistics report: traffic since the last report and the queue levels.
#include "CoreFixture.h"
#include "InboundSupport.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace norva {
namespace test {
namespace {

using fake::ConnId;
using ReportMap = std::map<std::string, std::string>;

// Adds three kinds of traffic to CoreTest: raw blocks coming in, batches going out, and sends to a
// client that are refused by its rate.
class StatsReportTest : public CoreTest {
protected:
    void PushRaw(uintptr_t nId, const std::string& strData)
    {
        Core().PushRawMsg(ConnId(nId), strData.data(), static_cast<int32_t>(strData.size()), IPC_RAW_KIND_DATA);
    }
    // Every item goes to connection 1 and points at m_strBytes instead of owning bytes, so a batch
    // must not outlive the fixture.
    IpcSendBatch Batch(size_t nItems)
    {
        return IpcSendBatch{std::vector<IpcSendItem>(nItems, IpcSendItem{ConnId(1), &m_strBytes})};
    }
    // An IPC client "limited" on connection 9 that takes one message per window;
    // its first message is sent, so every later one is a rate-limit drop.
    void AddLimitedClient()
    {
        AddConnectedClient(9, "limited")->nQps = 1;
        EXPECT_TRUE(Core().WriteToClient("s", "limited", "first"));
    }

    const std::string m_strBytes = "bytes";
};

TEST_F(StatsReportTest, IdleReportAddsNoEntry) { EXPECT_TRUE(Report().empty()); }

TEST_F(StatsReportTest, SecondReportKeepsTheLevelsAndDropsTheResetCounters)
{
    AddConnectedClient(1, "A");
    PushRaw(1, "12345");
    PushRaw(1, "678");
    // Queued while there is still room, so it stays as the level of 1 after the limit falls to 0.
    Core().PushMsg(IpcMsgInfoEx());
    // A ratio of 0 gives a limit of 0, so the four pushes below are all refused and show up as
    // ipc_msg_list_drop 4.
    COnlineClientConf::SetQueueSizeRatio(0.0);
    for (int i = 0; i < 4; ++i) {
        Core().PushMsg(IpcMsgInfoEx());
    }
    AddLimitedClient();  // one send
    Core().WriteToClient("s", "limited", "second");
    Core().WriteToClient("s", "limited", "third");
    // Results are used up in order: one success, one failure, and the third item, with no result
    // queued, counts as sent. With the limited client's first message that makes 3 sends and 1
    // failure.
    Transport().QueueSendResults({{0, 0}, {-1, 32}});
    Core().SendPackedMsg(Batch(3));

    EXPECT_EQ(Report(), (ReportMap{{"ipc_send_count", "3"},
                                   {"ipc_send_fail", "1"},
                                   {"ipc_raw_msg_buff_count", "2"},
                                   {"ipc_raw_msg_buff_size", "8"},
                                   {"ipc_msg_buff_count", "1"},
                                   {"ipc_msg_list_drop", "4"},
                                   {"ipc_msg_drop_by_qps", "2"}}));
    // Nothing was pushed or taken in between, so the levels repeat, while counters that went back
    // to 0 are left out.
    EXPECT_EQ(
        Report(),
        (ReportMap{{"ipc_raw_msg_buff_count", "2"}, {"ipc_raw_msg_buff_size", "8"}, {"ipc_msg_buff_count", "1"}}));
}

TEST_F(StatsReportTest, SendsAndFailuresSinceTheLastReport)
{
    Transport().QueueSendResults({{0, 0}, {-1, 32}, {0, 0}, {0, 0}, {-1, 32}, {0, 0}, {0, 0}});
    Core().SendPackedMsg(Batch(7));
    EXPECT_EQ(Report(), (ReportMap{{"ipc_send_count", "5"}, {"ipc_send_fail", "2"}}));
    EXPECT_TRUE(Report().empty());
    // The counter starts again from 0 after a report, so this gives 1 and not 6.
    Core().SendPackedMsg(Batch(1));
    EXPECT_EQ(Report(), (ReportMap{{"ipc_send_count", "1"}}));
}

TEST_F(StatsReportTest, EntryAlreadyInTheMapIsKeptAndTheCounterStillReset)
{
    Core().SendPackedMsg(Batch(5));
    // Stands for a value another provider stored under the same key; the report must not overwrite
    // it.
    ReportMap mapInfo{{"ipc_send_count", "earlier"}};
    EXPECT_TRUE(Core().GetMtInfo(mapInfo));
    EXPECT_EQ(mapInfo, (ReportMap{{"ipc_send_count", "earlier"}}));
    // The 5 sends were never stored, yet they don't turn up here: reading the counter resets it
    // whether or not the entry is taken.
    EXPECT_TRUE(Report().empty());
}

TEST_F(StatsReportTest, QueuedRawBytesAreReportedUntilTaken)
{
    AddConnectedClient(1, "A");
    PushRaw(1, std::string(100, 'x'));
    PushRaw(1, std::string(23, 'y'));
    const ReportMap mapLevels{{"ipc_raw_msg_buff_count", "2"}, {"ipc_raw_msg_buff_size", "123"}};
    EXPECT_EQ(Report(), mapLevels);
    EXPECT_EQ(Report(), mapLevels);
    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_TRUE(Core().PopRawMsg());
    // The two handled blocks now wait in the outbound queue.
    EXPECT_EQ(Report(), (ReportMap{{"ipc_msg_buff_count", "2"}}));
}

TEST_F(StatsReportTest, CoreIsAProviderFromConstructionToDestruction)
{
    Core().SendPackedMsg(Batch(5));
    EXPECT_EQ(CMtIntf::Collect(), (ReportMap{{"ipc_send_count", "5"}}));
    // Leaves 5 sends unreported, so the empty collection below shows that the core is no longer
    // asked, not that it had nothing to report.
    Core().SendPackedMsg(Batch(5));
    CSingleton<CIpcPrivate>::RemoveInstance();
    ASSERT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    EXPECT_TRUE(CMtIntf::Collect().empty());
}

// Reports run on the metrics library's thread while data comes in, is handled
// and sent: every event lands in exactly one report.
TEST_F(StatsReportTest, ReportDuringTrafficLosesOrDoublesNoCount)
{
    constexpr uint64_t kRounds = 2000;
    constexpr uint64_t kRefused = 300;
    AddConnectedClient(1, "A");
    // Tiny limits, 3 raw blocks and 5 messages, keep both queues at their bounds during the test.
    COnlineClientConf::SetQueueSizeRatio(0.001);
    const int64_t nRawLimit = COnlineClientConf::CalcMaxCountWithQueueSizeRatio(3000);
    const int64_t nMsgLimit = COnlineClientConf::CalcMaxCountWithQueueSizeRatio(5000);
    // A full outbound queue: every later message is discarded and counted.
    for (int64_t i = 0; i < nMsgLimit; ++i) {
        Core().PushMsg(IpcMsgInfoEx());
    }
    AddLimitedClient();
    // Throws away the counts of the setup, such as the limited client's first send, so the sums
    // start from 0.
    Report();
    std::vector<fake::SendResult> vecResult(kRefused, fake::SendResult{-1, 32});
    // Queued only now, since the limited client's first send would have used up one of the
    // failures.
    Transport().QueueSendResults(vecResult);

    std::atomic<bool> bTrafficDone{false};
    std::atomic<bool> bIntakeDone{false};
    std::map<std::string, uint64_t> mapSum;
    // An absent key counts as 0. The reporter thread calls this until it is joined and the main
    // thread only afterwards, so mapSum needs no lock.
    auto AddReport = [&mapSum](const ReportMap& mapInfo) {
        for (const char* pszKey : {"ipc_send_count", "ipc_send_fail", "ipc_msg_list_drop", "ipc_msg_drop_by_qps"}) {
            const auto it = mapInfo.find(pszKey);
            mapSum[pszKey] += it == mapInfo.end() ? 0 : std::stoull(it->second);
        }
    };
    std::thread reporter([&] {
        while (!bTrafficDone) {
            ReportMap mapInfo;
            Core().GetMtInfo(mapInfo);
            const auto it = mapInfo.find("ipc_raw_msg_buff_size");
            // Each block is the two bytes "{}", so 3 queued blocks make at most 6 bytes.
            EXPECT_LE(it == mapInfo.end() ? 0 : std::stoull(it->second), static_cast<uint64_t>(nRawLimit) * 2);
            AddReport(mapInfo);
        }
    });
    std::thread intake([&] {
        for (uint64_t i = 0; i < kRounds; ++i) {
            PushRaw(1, "{}");
        }
        bIntakeDone = true;
    });
    uint64_t nHandled = 0;
    std::thread worker([&] {
        for (;;) {
            // Read before the pop: if intake had already ended, an empty queue stays empty. Read
            // afterwards, the flag could hide a block pushed between the failed pop and the read.
            const bool bLast = bIntakeDone;
            if (Core().PopRawMsg()) {
                ++nHandled;
            } else if (bLast) {
                break;
            }
        }
    });
    std::thread sender([&] {
        for (uint64_t i = 0; i < kRounds; ++i) {
            // Only this thread uses up the send results, so its first 300 batches fail and the
            // other 1700 succeed.
            Core().SendPackedMsg(Batch(1));
            Core().PushMsg(IpcMsgInfoEx());
            Core().WriteToClient("s", "limited", "over the limit");
        }
    });
    intake.join();
    worker.join();
    sender.join();
    bTrafficDone = true;
    reporter.join();
    // Picks up what was counted after the reporter's last round.
    AddReport(Report());

    EXPECT_EQ(mapSum["ipc_send_count"], kRounds - kRefused);
    EXPECT_EQ(mapSum["ipc_send_fail"], kRefused);
    // The sender's 2000 messages meet a full queue, and so does the one message that each handled
    // raw block puts out.
    EXPECT_EQ(mapSum["ipc_msg_list_drop"], kRounds + nHandled);
    EXPECT_EQ(mapSum["ipc_msg_drop_by_qps"], kRounds);
    // Each raw block was either handled or refused on arrival, never both.
    EXPECT_EQ(nHandled + CMtIntf::ExceptionTotals()["ipc_raw_msg_list_drop"], kRounds);
    EXPECT_EQ(Report(), (ReportMap{{"ipc_msg_buff_count", std::to_string(nMsgLimit)}}));
}

}  // namespace
}  // namespace test
}  // namespace norva
