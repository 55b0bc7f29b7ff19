// The transport counts the bytes of every data callback until the core gives
// them back: each callback's bytes go back once, with its length, whatever the
// core made of them.
#include "CoreFixture.h"
#include "InboundSupport.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace norva {
namespace test {
namespace {

using fake::ConnId;
using fake::DataBytes;

// The list is taken by value, so the caller's stays in callback order. Sorting both sides by
// connection and then length lets two lists be compared as collections: a block given back twice
// stays as two entries and makes the lists differ.
std::vector<DataBytes> Sorted(std::vector<DataBytes> vecBytes)
{
    std::sort(vecBytes.begin(), vecBytes.end(), [](const DataBytes& a, const DataBytes& b) {
        return std::make_tuple(a.pConnId, a.nLen) < std::make_tuple(b.pConnId, b.nLen);
    });
    return vecBytes;
}

// The server runs without its worker thread, so a queued record stays put until the test itself
// calls PopRawMsg or RunTicks. The checks can then look at the state between the callback and the
// handling.
class InboundReleaseTest : public CoreTest {
protected:
    void SetUp() override
    {
        // The override hides the base SetUp, so it has to be called here, and before the start.
        CoreTest::SetUp();
        StartWithoutWorker();
    }
    uint64_t RawCount() { return ReportValue("ipc_raw_msg_buff_count"); }
    std::vector<DataBytes> Releases() { return Transport().Releases(); }
    // Every callback made through the fake given back once, in whatever order.
    void ExpectEveryCallbackGivenBackOnce() { EXPECT_EQ(Sorted(Releases()), Sorted(Transport().Handed())); }
};

// What the test does before the one callback, and how it makes that callback.
struct UnqueuedCase {
    const char* pszName;
    // May be null, which means nothing is prepared.
    std::function<void(CIpcPrivate&)> prepare;
    std::function<void(fake::CFakeTransport&, CIpcPrivate&)> call;
    // The exact releases expected right after the call; an empty list means that nothing may be
    // given back.
    std::vector<DataBytes> vecReleased;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name when a check
// fails.
void PrintTo(const UnqueuedCase& test, std::ostream* pOut) { *pOut << test.pszName; }

class InboundUnqueuedReleaseTest : public InboundReleaseTest, public ::testing::WithParamInterface<UnqueuedCase> {};

// A block that never enters the queue is given back within its callback.
TEST_P(InboundUnqueuedReleaseTest, IsGivenBackAtOnce)
{
    const UnqueuedCase& test = GetParam();
    // Connection 1 has a named client, 2 a client with an empty name, and 9 has none. The cases
    // choose the fate of a block through the connection they use.
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "");
    // A std::function made from nullptr is empty, and calling it would throw
    // std::bad_function_call.
    if (test.prepare) {
        test.prepare(Core());
    }
    test.call(Transport(), Core());
    EXPECT_EQ(Releases(), test.vecReleased);
    // NoCoreObject has removed the core by now, so there is no queue left to count. In the other
    // cases zero shows that the block was turned away, not queued.
    if (CSingleton<CIpcPrivate>::GetInstance() != nullptr) {
        EXPECT_EQ(RawCount(), 0u);
    }
}

void Data(fake::CFakeTransport& transport, uintptr_t nId, const std::string& strBytes)
{
    transport.Data(ConnId(nId), strBytes);
}

// The last argument takes each test's name from pszName, so the names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Fates, InboundUnqueuedReleaseTest,
    ::testing::Values(UnqueuedCase{"NoClientForTheConnection",
                                   nullptr,
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { Data(t, 9, "{}"); },
                                   {{ConnId(9), 2}}},
                      UnqueuedCase{"ClientWithAnEmptyName",
                                   nullptr,
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { t.DataEx(ConnId(2), "abc"); },
                                   {{ConnId(2), 3}}},
                      UnqueuedCase{"EmptyData",
                                   nullptr,
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { Data(t, 1, ""); },
                                   {{ConnId(1), 0}}},
                      UnqueuedCase{"NullDataPointer",
                                   nullptr,
                                   [](fake::CFakeTransport&, CIpcPrivate& core) {
                                       // A std::string cannot carry a null pointer with a length,
                                       // so the core is called directly. The stated length of 5 is
                                       // what goes back, although there were no bytes to read.
                                       core.PushRawMsg(ConnId(1), nullptr, 5, IPC_RAW_KIND_DATA);
                                   },
                                   {{ConnId(1), 5}}},
                      UnqueuedCase{"NullConnectionNeedsNothing",
                                   nullptr,
                                   [](fake::CFakeTransport&, CIpcPrivate& core) {
                                       // Without a connection there is nobody to give the 2 bytes
                                       // back to, so the expected list is empty.
                                       core.PushRawMsg(nullptr, "{}", 2, IPC_RAW_KIND_DATA);
                                   },
                                   {}},
                      UnqueuedCase{"OverTheCountLimit",
                                   [](CIpcPrivate&) { COnlineClientConf::SetQueueSizeRatio(0.0); },
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { Data(t, 1, "{}"); },
                                   {{ConnId(1), 2}}},
                      UnqueuedCase{"OverTheByteBudget",
                                   [](CIpcPrivate& core) {
                                       // The limit is read when a server starts listening, so the
                                       // core is started again with it. The block "{}" has 2
                                       // bytes, one over the budget of 1.
                                       StartWithoutWorker(core, {{"NORVA_RAW_QUEUE_MAX_BYTES", "1"}});
                                   },
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { t.DataEx(ConnId(1), "{}"); },
                                   {{ConnId(1), 2}}},
                      UnqueuedCase{"NoCoreObject",
                                   [](CIpcPrivate&) { CSingleton<CIpcPrivate>::RemoveInstance(); },
                                   [](fake::CFakeTransport& t, CIpcPrivate&) { Data(t, 1, "{}"); },
                                   {{ConnId(1), 2}}}),
    [](const ::testing::TestParamInfo<UnqueuedCase>& info) { return std::string(info.param.pszName); });

// Given back once handled: until then the worker still holds the bytes.
TEST_F(InboundReleaseTest, AQueuedBlockIsGivenBackWhenTheWorkerHasHandledIt)
{
    AddConnectedClient(1, "A");
    const std::string strText = R"({"type":"t"})";
    Transport().Data(ConnId(1), strText);
    // Queued but not yet handled, so nothing may have gone back.
    EXPECT_TRUE(Releases().empty());

    uint64_t nHandledAtRelease = 0;
    // Records how many parsed messages are queued at the moment of the release. A count of 1
    // proves that the block became a message before its bytes went back; a release ahead of the
    // parsing would see 0.
    Transport().fnOnRelease = [&](const DataBytes&) { nHandledAtRelease = ReportValue("ipc_msg_buff_count"); };
    EXPECT_TRUE(Core().PopRawMsg());
    EXPECT_EQ(Releases(), (std::vector<DataBytes>{{ConnId(1), static_cast<int>(strText.size())}}));
    EXPECT_EQ(nHandledAtRelease, 1u);
    // The queue is empty now, and a pop that finds nothing must not release the block a second
    // time.
    EXPECT_FALSE(Core().PopRawMsg());
    EXPECT_EQ(Releases().size(), 1u);
}

TEST_F(InboundReleaseTest, DataLeftQueuedByADisconnectIsGivenBackWhenTaken)
{
    ConnectIpc(1, "A");
    Transport().Data(ConnId(1), R"({"type":"a"})");
    // This text is no valid extended frame; its bytes are owed back all the same.
    Transport().DataEx(ConnId(1), "not a frame");
    DisconnectIpc(1, "A");
    // The disconnect itself gives nothing back: both records wait in the queue, although their
    // client is gone.
    EXPECT_TRUE(Releases().empty());
    while (Core().PopRawMsg()) {
    }
    ExpectEveryCallbackGivenBackOnce();
}

TEST_F(InboundReleaseTest, DataKeptAcrossARestartIsGivenBackByTheNextRun)
{
    AddConnectedClient(1, "A");
    Transport().Data(ConnId(1), R"({"type":"a"})");
    Transport().Data(ConnId(1), R"({"type":"b"})");
    // The stop leaves the raw queue alone, so the two records are neither released nor lost.
    Core().StopIPCServer();
    EXPECT_TRUE(Releases().empty());
    // A tick takes one record, so two ticks empty the queue and the third finds nothing.
    RunTicks(3);
    ExpectEveryCallbackGivenBackOnce();
}

// Records still waiting when the core goes are given back before the server is
// freed, while the transport still knows their connections.
TEST_F(InboundReleaseTest, DataStillQueuedAtDestructionIsGivenBackBeforeTheFree)
{
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "B");
    Transport().Data(ConnId(1), "one");
    Transport().DataEx(ConnId(2), "two!");
    size_t nFreesAtRelease = 0;
    // Adds up the frees seen at each release. The sum stays 0 only if no release comes after
    // IpcFreeServer.
    Transport().fnOnRelease = [&](const DataBytes&) { nFreesAtRelease += Transport().CountCalls("IpcFreeServer"); };
    CSingleton<CIpcPrivate>::RemoveInstance();
    // Needed next to the zero below, which would also hold if nothing had been given back.
    ExpectEveryCallbackGivenBackOnce();
    EXPECT_EQ(nFreesAtRelease, 0u);
}

// A flood over both limits from several connections, one of them nameless,
// drained by the worker: nothing is given back twice or kept.
TEST_F(InboundReleaseTest, EveryCallbackOfAFloodIsGivenBackOnce)
{
    AddConnectedClient(1, "A");
    AddConnectedClient(2, "B");
    StartWithSettings({{"NORVA_RAW_QUEUE_MAX_BYTES", "40"}});
    COnlineClientConf::SetQueueSizeRatio(1.0 / 1024);  // 2 records
    for (int i = 0; i < 20; ++i) {
        // Connections 1, 2 and 3 take turns, and 3 has no client. The lengths run from 1 to 20,
        // 210 bytes in all, so every callback differs from the others and a missing release cannot
        // be hidden by a doubled one.
        Transport().Data(ConnId(1 + i % 3), std::string(static_cast<size_t>(1 + i), 'x'));
        // Pops at i = 0, 4, 8, 12 and 16 only, so blocks come in faster than they are taken out.
        if (i % 4 == 0) {
            Core().PopRawMsg();
        }
    }
    while (Core().PopRawMsg()) {
    }
    ExpectEveryCallbackGivenBackOnce();
    // The byte count of the queue must come back to zero along with the records.
    EXPECT_EQ(ReportValue("ipc_raw_msg_buff_size"), 0u);
    const std::map<std::string, uint64_t> mapTotals = CMtIntf::ExceptionTotals();
    // Shows that the flood did cause drops and did include nameless data, so the check above
    // covered those paths too.
    EXPECT_GT(mapTotals.at("ipc_raw_msg_list_drop"), 0u);
    EXPECT_GT(mapTotals.at("recv_data_without_ipc_name"), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norva
