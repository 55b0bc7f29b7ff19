/*
 * Follows the core object through creation, start, stop, restart and destruction, and checks when
 * its settings take effect. The facade tests handle the singletons themselves, while the fixture
 * tests run the core against a fake transport that records calls in order and can make init or
 * listen fail. A start goes from init to listen to the worker, and a failure ends it there.
 * Results are read from the call list, the log and the report. The first facade test needs a
 * process without a core, so each test has to leave none behind.
 */
#include "CoreFixture.h"

#include "norvaProtocol/Wire.h"
#include "LogLines.h"
#include "ScopedEnv.h"
#include "platform/NorvaConfig.h"

#include <gmock/gmock.h>

#include <cctype>

using namespace norva;

using ::testing::ElementsAre;

namespace norva {
namespace test {
namespace {

// "Norva-<Guid(" + 8-4-4-4-12 upper-case hexadecimal digits + ")>"
bool IsEndpointName(const std::string& strName)
{
    const std::string strPrefix = "Norva-<Guid(";
    const std::string strSuffix = ")>";
    // The length, 12 + 36 + 2 = 50, is checked first. The || then stops a shorter name from
    // reaching the compare calls, where size() minus the suffix length could wrap round and
    // compare would throw.
    if (strName.size() != strPrefix.size() + 36 + strSuffix.size() ||
        strName.compare(0, strPrefix.size(), strPrefix) != 0 ||
        strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0) {
        return false;
    }
    const std::string strGuid = strName.substr(strPrefix.size(), 36);
    for (size_t i = 0; i < strGuid.size(); ++i) {
        // Groups of 8-4-4-4-12 digits put the dashes at 8, 13, 18 and 23, each one group and one
        // dash after the last.
        const bool bDash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = strGuid[i];
        // A dash is required at those four places and refused elsewhere; lower-case digits fail.
        // The cast matters because isdigit is undefined for a negative char.
        if (bDash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

TEST(CIpcFacade, WithoutCoreEveryMethodGivesItsFixedResult)
{
    ASSERT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    // No CIpc exists: the facade's methods are reached through a null-core path
    // only, so any object of the class will do; build none, call through a null
    // instance pointer's static-free methods is not possible, hence a real
    // instance whose core has been removed.
    CIpc* pIpc = CSingleton<CIpc>::NewInstance();
    // Takes away the core alone; pIpc still points to a living facade.
    CSingleton<CIpcPrivate>::RemoveInstance();
    ASSERT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);

    CIpcClientPriIntf client;
    // Without a core the bool methods answer false, except IsClientEmpty, which answers true since
    // there are no clients. The void methods must simply return.
    EXPECT_FALSE(pIpc->StartIPCServer());
    EXPECT_FALSE(pIpc->StopIPCServer());
    pIpc->SendIpcMsg("a", "t", "d");
    pIpc->SendIpcMsg("a", "raw");
    EXPECT_FALSE(pIpc->WriteToClient("a", "b", "t", "d"));
    EXPECT_FALSE(pIpc->WriteToClient("a", "b", "raw"));
    EXPECT_FALSE(pIpc->RegVirtualClient(&client));
    pIpc->UnRegVirtualClient(&client);
    EXPECT_FALSE(pIpc->RegClientMsg(&client, {"t"}, {"n"}, true, false));
    EXPECT_TRUE(pIpc->IsClientEmpty());

    // The facade must also go cleanly when its core is gone already.
    CSingleton<CIpc>::RemoveInstance();
    EXPECT_EQ(CSingleton<CIpc>::GetInstance(), nullptr);
}

TEST(CIpcFacade, OneCIpcHoldsTheOneCoreObject)
{
    // The fake is one object shared by the tests, so calls left from an earlier one would spoil
    // the IpcFreeServer count at the end.
    fake::CFakeTransport::Instance().Reset();
    CIpc* pFirst = CSingleton<CIpc>::NewInstance();
    CIpcPrivate* pCore = CSingleton<CIpcPrivate>::GetInstance();
    ASSERT_NE(pCore, nullptr);
    // A second NewInstance gives the same object and counts one more holder, so two RemoveInstance
    // calls are needed.
    EXPECT_EQ(CSingleton<CIpc>::NewInstance(), pFirst);
    CSingleton<CIpc>::RemoveInstance();
    // The first removal only lowers the count: the core is still the same object. The second one
    // ends both.
    EXPECT_EQ(CSingleton<CIpcPrivate>::GetInstance(), pCore);
    CSingleton<CIpc>::RemoveInstance();
    EXPECT_EQ(CSingleton<CIpc>::GetInstance(), nullptr);
    EXPECT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    EXPECT_EQ(fake::CFakeTransport::Instance().CountCalls("IpcFreeServer"), 1u);
}

using LifecycleTest = CoreTest;

TEST_F(LifecycleTest, ConstructionInstallsTheLogSinkAndRegistersTheReport)
{
    EXPECT_THAT(Transport().Calls(), ElementsAre("SetServerLogCallback"));
    Transport().Log("transport says hi");
    // A null text must be dropped, not logged: the total below stays at one record.
    Transport().Log(nullptr);
    ASSERT_EQ(Log().Count("transport says hi"), 1u);
    EXPECT_EQ(Log().Records().size(), 1u);
    EXPECT_EQ(Log().Records()[0].nLevel, 4);
    // The metrics library reaches the core between registration and destruction.
    std::map<std::string, std::string> mapReport = CMtIntf::Collect();
    // An idle core reports an empty map; zero counts are left out.
    EXPECT_TRUE(mapReport.empty());
}

TEST_F(LifecycleTest, StartFillsTheRecordListensOnTheEndpointAndStartsTheWorker)
{
    ASSERT_TRUE(Core().StartIPCServer());
    // Stopped before the checks, so the worker is done and no longer adds calls or log lines while
    // they are read.
    Core().StopIPCServer();

    // SetServerLogCallback comes twice, once from the construction and once from the start.
    EXPECT_THAT(Transport().Calls(), ElementsAre("SetServerLogCallback", "SetServerLogCallback", "IpcInitServer",
                                                 "IpcServerListen", "IpcShutdownServer"));
    ASSERT_EQ(Transport().Inits().size(), 1u);
    const fake::InitRecord record = Transport().Inits()[0];
    EXPECT_EQ(record.nSize, sizeof(IpcServerInitParam));
    EXPECT_FALSE(record.bLowQps);
    EXPECT_EQ(record.strVersion, "{\"version\":1}");
    EXPECT_EQ(record.pfnConnect, &OnIpcConnect);
    EXPECT_EQ(record.pfnData, &OnIpcData);
    EXPECT_EQ(record.pfnRegister, &OnIpcRegister);
    EXPECT_EQ(record.pfnDataEx, &OnIpcDataEx);
    EXPECT_THAT(Transport().ListenNames(), ElementsAre(ksu::kIpcEndpointName));
    EXPECT_TRUE(IsEndpointName(ksu::kIpcEndpointName));

    ASSERT_EQ(Log().AtLine(norva::kLineServerInit).size(), 1u);
    EXPECT_EQ(Log().AtLine(norva::kLineServerInit)[0].strText, "Server_Init: 0");
    EXPECT_EQ(Log().AtLine(norva::kLineServerListen)[0].strText, "Server_Listen: 0");
    EXPECT_EQ(Log().AtLine(norva::kLineServerListen)[0].strFile, "IpcPrivate");
    EXPECT_EQ(Log().Count("norvaIpc::run Enter"), 1u);
}

TEST_F(LifecycleTest, FailedInitIsLoggedWithItsCodeAndNeverListens)
{
    // The fake returns this code from init; it must appear in the log line, and neither the listen
    // nor the worker may follow.
    Transport().nInitResult = 5;
    EXPECT_FALSE(Core().StartIPCServer());
    const auto vecInit = Log().AtLine(norva::kLineServerInit);
    ASSERT_EQ(vecInit.size(), 1u);
    EXPECT_EQ(vecInit[0].strText, "Server_Init: 5");
    EXPECT_EQ(vecInit[0].nLevel, 4);
    EXPECT_EQ(vecInit[0].strFile, "IpcPrivate");
    EXPECT_EQ(Transport().CountCalls("IpcServerListen"), 0u);
    EXPECT_EQ(Log().Count("norvaIpc::run Enter"), 0u);
}

TEST_F(LifecycleTest, FailedListenStartsNoWorker)
{
    // Here init succeeds and the listen fails, so the code shows up in the listen line and there
    // must be no thread.
    Transport().nListenResult = 98;
    EXPECT_FALSE(Core().StartIPCServer());
    EXPECT_EQ(Log().AtLine(norva::kLineServerListen)[0].strText, "Server_Listen: 98");
    EXPECT_FALSE(Core().IsThreadRunning());
    EXPECT_EQ(Log().Count("norvaIpc::run Enter"), 0u);
}

TEST_F(LifecycleTest, StopOfANeverStartedObjectShutsDownAndEmptiesQueueAndTable)
{
    // A local object that is destroyed before the fixture removes the core. The stop below takes
    // it out of the table, so the core is not left with a pointer to it.
    CRecordingClient virt("host");
    Core().SendIpcMsg("host", "t", "d");
    ASSERT_TRUE(Core().RegVirtualClient(&virt));
    AddConnectedClient(7, "ipc");  // freed by the stop (ASan watches)

    // True although no start came before, and the transport is shut down all the same.
    EXPECT_TRUE(Core().StopIPCServer());
    EXPECT_EQ(Transport().CountCalls("IpcShutdownServer"), 1u);
    EXPECT_EQ(ReportValue("ipc_msg_buff_count"), 0u);
    EXPECT_TRUE(Core().IsClientEmpty());
    EXPECT_EQ(virt.strClientName, "host");  // a virtual client is only removed
}

TEST_F(LifecycleTest, StopKeepsTheRawQueueAndCountersAndTicksRunOnAcrossARestart)
{
    CreateMonitor(true);
    StartWithoutWorker();
    RunTicks(5);
    AddConnectedClient(1, "a");
    Transport().Data(fake::ConnId(1), "abc");
    const std::string strBytes = "x";
    // Goes straight to the transport, not through the message queue, and counts as one send.
    EXPECT_TRUE(Core().SendPackedMsg(IpcSendBatch{{IpcSendItem{fake::ConnId(1), &strBytes}}, nullptr, nullptr}));
    Core().StopIPCServer();
    // The whole map is compared: one raw record of 3 bytes ("abc") and one send survive the stop,
    // and nothing else is reported.
    EXPECT_EQ(Report(), (std::map<std::string, std::string>{
                            {"ipc_raw_msg_buff_count", "1"}, {"ipc_raw_msg_buff_size", "3"}, {"ipc_send_count", "1"}}));
    // The count goes on from 5: the next beat is at 100, not 5 turns in.
    fake::Monitor().vecHeartbeat.clear();
    // 5 turns before the stop and 96 after it make 101, enough to pass the beat stamped 100. A
    // count begun again at the restart would not get there in 96.
    RunTicks(96);
    EXPECT_EQ(fake::Monitor().vecHeartbeat.size(), 1u);
    EXPECT_EQ(fake::Monitor().vecHeartbeat[0].nStamp, 100u);
    // One line for each of the two RunTicks calls.
    EXPECT_EQ(Log().Count("norvaIpc::run Enter"), 2u);
}

TEST_F(LifecycleTest, DestructionWithoutStopStopsTheWorkerFirst)
{
    // A real worker thread is running here, so the destruction has to end it by itself.
    ASSERT_TRUE(Core().StartIPCServer());
    ASSERT_TRUE(Core().IsThreadRunning());
    CSingleton<CIpcPrivate>::RemoveInstance();
    EXPECT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    // The fake outlives the core, so the calls made during the destruction can still be read.
    const std::vector<std::string> vecCalls = Transport().Calls();
    const auto itShutdown = std::find(vecCalls.begin(), vecCalls.end(), "IpcShutdownServer");
    const auto itFree = std::find(vecCalls.begin(), vecCalls.end(), "IpcFreeServer");
    ASSERT_NE(itShutdown, vecCalls.end());
    EXPECT_LT(itShutdown, itFree);
}

// bResourceLimited counts only when bMonitor is set, as without a monitor there is nobody to ask.
struct LowQpsCase {
    bool bMonitor;
    bool bResourceLimited;
    bool bLowQps;
    uint64_t nIntervalMs;
};

class LowQpsTest : public CoreTest, public ::testing::WithParamInterface<LowQpsCase> {};

TEST_P(LowQpsTest, FlagLineAndTickIntervalFollowTheMonitor)
{
    const LowQpsCase& c = GetParam();
    if (c.bMonitor) {
        CreateMonitor(c.bResourceLimited);
    }
    StartWithoutWorker();
    RunTicks(3);
    ASSERT_EQ(Transport().Inits().size(), 1u);
    EXPECT_EQ(Transport().Inits()[0].bLowQps, c.bLowQps);
    EXPECT_EQ(Log().Count("can not limit cpu, so set ipc server as low qps mode"), c.bLowQps ? 1u : 0u);
    // Three ticks sleep three times, for 20 ms each in low qps mode and 10 ms otherwise.
    EXPECT_EQ(SleepArgs(), std::vector<uint64_t>(3, c.nIntervalMs));
}

// Only a monitor that says resources are not limited turns the mode on; having no monitor leaves
// the normal pace.
INSTANTIATE_TEST_SUITE_P(Monitor, LowQpsTest,
                         ::testing::Values(LowQpsCase{false, false, false, 10}, LowQpsCase{true, true, false, 10},
                                           LowQpsCase{true, false, true, 20}));

}  // namespace

namespace {

// Which of the limits that the test below sets are in force: a raw block of 12
// bytes is over 11, a queued message of 13 bytes over 12, a list of 14 entries
// over 13; an entry of 1024 bytes is within the default.
struct LimitsInForce {
    bool bRawQueue;
    bool bMsgQueue;
    bool bRegEntries;
    bool bRegEntryBytes;
    // Lets EXPECT_EQ compare a whole probe at once.
    bool operator==(const LimitsInForce& other) const
    {
        return bRawQueue == other.bRawQueue && bMsgQueue == other.bMsgQueue && bRegEntries == other.bRegEntries &&
               bRegEntryBytes == other.bRegEntryBytes;
    }
};

// Prints the flags in field order, so a probe with all but the last limit in force reads
// "1/1/1/0".
void PrintTo(const LimitsInForce& limits, std::ostream* pOut)
{
    *pOut << limits.bRawQueue << "/" << limits.bMsgQueue << "/" << limits.bRegEntries << "/" << limits.bRegEntryBytes;
}

// Builds a white-list request, with {"a","b"} giving the list "a","b". The names go in unescaped,
// so they must not hold quotes or backslashes.
std::string WhiteTypes(const std::vector<std::string>& vecType)
{
    std::string strTypes;
    for (const std::string& strType : vecType) {
        strTypes += (strTypes.empty() ? "\"" : ",\"") + strType + "\"";
    }
    return R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[)" + strTypes + "]}";
}

class LimitSettingsTest : public CoreTest {
protected:
    // Tries each limit once through the core's own entries and takes it back, so
    // the next probe finds the queues and the table as before.
    LimitsInForce Probe()
    {
        ConnectIpc(1, "probe");  // its automatic list of types holds one
        const std::string strRaw(12, 'r');
        Core().PushRawMsg(fake::ConnId(1), strRaw.data(), static_cast<int32_t>(strRaw.size()), IPC_RAW_KIND_DATA);
        // Each flag is true when its probe was refused. An empty queue right after the push means
        // that the 12 bytes did not fit.
        const bool bRaw = ReportValue("ipc_raw_msg_buff_count") == 0;
        while (Core().PopRawMsg()) {
        }
        // Sender, type and data make 1 + 1 + 11 = 13 bytes. The message queue must be empty
        // beforehand, or the count would not show a refusal.
        Core().SendIpcMsg("s", "t", std::string(11, 'm'));
        const bool bMsg = ReportValue("ipc_msg_buff_count") == 0;
        std::vector<std::string> vecType;
        // 13 new types and the automatic one make 14. A refused request changes nothing, so the
        // list still has its one entry.
        for (int i = 0; i < 13; ++i) {
            vecType.push_back("t" + std::to_string(i));
        }
        RegisterRequest(WhiteTypes(vecType));
        const bool bEntries = FindClient("probe")->setWhiteMsgType.size() == 1;
        const std::string strLong(1024, 'e');
        RegisterRequest(WhiteTypes({strLong}));
        // Looks for the entry itself, not the size of the list, because the size depends on
        // whether the request before was taken.
        const bool bEntryBytes = FindClient("probe")->setWhiteMsgType.count(strLong) == 0;
        // Removes the client and its lists, so the next probe starts again from one automatic
        // type.
        DisconnectIpc(1, "probe");
        while (Core().DispatchMsg()) {
        }
        return LimitsInForce{bRaw, bMsg, bEntries, bEntryBytes};
    }

private:
    void RegisterRequest(const std::string& strJson)
    {
        Core().HandleRegisterRequest(fake::ConnId(1), strJson.data(), static_cast<int32_t>(strJson.size()));
    }
};

// The defaults hold until a start reaches the listen; the settings are read there.
TEST_F(LimitSettingsTest, LimitSettingsAreReadWhenTheServerStartsListening)
{
    const LimitsInForce kNone{false, false, false, false};
    CScopedEnv raw("NORVA_RAW_QUEUE_MAX_BYTES", "11");
    CScopedEnv msg("NORVA_MSG_QUEUE_MAX_BYTES", "12");
    CScopedEnv entries("NORVA_REG_MAX_ENTRIES", "13");
    CScopedEnv bytes("NORVA_REG_MAX_ENTRY_BYTES", "x");
    // The variables are set, but no start has read them.
    EXPECT_EQ(Probe(), kNone);
    // With init failing, the start ends before the listen, so the defaults must still hold.
    Transport().nInitResult = 5;
    EXPECT_FALSE(Core().StartIPCServer());
    EXPECT_EQ(Probe(), kNone);

    Transport().nInitResult = 0;
    StartWithoutWorker();
    // The last flag stays false: "x" is not a number, so the default of 1024 is kept, and the
    // probe's entry of exactly 1024 bytes fits.
    EXPECT_EQ(Probe(), (LimitsInForce{true, true, true, false}));
    EXPECT_EQ(Log().Count("norvaConfig: ignoring NORVA_REG_MAX_ENTRY_BYTES (not a whole number from 1 up), using 1024"),
              1u);
}

}  // namespace
}  // namespace test
}  // namespace norva
