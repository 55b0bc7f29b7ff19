// The transport's limits against a real hub, each set small through its
// setting: the offender is slowed, refused or closed, counted in the statistics
// line and logged, and a pair of well-behaved clients keeps routing meanwhile.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace norva {
namespace test {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

class HubTransportLimitsTest : public CHubTest {
protected:
    // Starts the hub and the pair: "sender" sends "probe" messages, "receiver" takes them.
    void StartWithPair(const Env& vecEnv)
    {
        StartHub({}, vecEnv);
        m_pSender = ConnectClient("sender");
        m_pReceiver = ConnectClient("receiver");
        Register(*m_pReceiver, "receiver", {false, true, {}, {"probe"}});
        ExpectPairRoutes("before");
    }

    void ExpectPairRoutes(const std::string& strData)
    {
        const std::string strProbe = PlainText("probe", strData);
        ASSERT_EQ(m_pSender->Ipc().SendData(strProbe), 0);
        EXPECT_EQ(m_pReceiver->NextMessage(), strProbe);
    }

    bool WaitForException(const std::string& strName, uint64_t nAtLeast)
    {
        return m_pHub->WaitForStats([&](const StatsLine& stats) { return stats.Exception(strName) >= nAtLeast; })
            .has_value();
    }

    std::unique_ptr<CTestClient> m_pSender;
    std::unique_ptr<CTestClient> m_pReceiver;
};

struct CountCase {
    const char* pszName;
    const char* pszSetting;
    const char* pszCounter;
};

void PrintTo(const CountCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class HubConnectionCountTest : public HubTransportLimitsTest, public ::testing::WithParamInterface<CountCase> {};

// The pair holds two of the four connections; past the count every new one is
// closed at once, and one that leaves makes room.
TEST_P(HubConnectionCountTest, ClosesConnectionsPastTheCount)
{
    constexpr int kAttackers = 10;
    StartWithPair({{GetParam().pszSetting, "4"}});
    std::vector<std::unique_ptr<CTestClient>> vecAttacker;
    int nRefused = 0;
    for (int i = 0; i < kAttackers; ++i) {
        auto pAttacker = std::make_unique<CTestClient>();
        if (pAttacker->Connect("attacker" + std::to_string(i)) == 0) {
            vecAttacker.push_back(std::move(pAttacker));
        } else {
            ++nRefused;
        }
    }
    EXPECT_EQ(vecAttacker.size(), 2u);
    EXPECT_EQ(nRefused, kAttackers - 2);
    ExpectPairRoutes("during");
    EXPECT_TRUE(WaitForException(GetParam().pszCounter, static_cast<uint64_t>(nRefused)));
    EXPECT_TRUE(m_pHub->WaitForLog(std::string("the most ") + GetParam().pszSetting + " allows"));
    vecAttacker.pop_back();
    EXPECT_TRUE(m_pHub->WaitForLog("ClientDisConnectNotify : attacker1"));
    EXPECT_EQ(ConnectClient("late")->Ipc().IsConnected(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HubConnectionCountTest,
    ::testing::Values(CountCase{"Total", "NORVA_IPC_MAX_CONNECTIONS", "ipc_connections_refused"},
                      CountCase{"PerUser", "NORVA_IPC_MAX_PER_USER", "ipc_user_connections_refused"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.pszName); });

// Silent connections pile up; the oldest of them make room, so a client that
// says HELLO at once still gets in.
TEST_F(HubTransportLimitsTest, ClosesTheOldestSilentConnectionsToLetNewClientsIn)
{
    constexpr int kSilent = 12;
    StartWithPair({{"NORVA_IPC_MAX_PENDING", "3"}});
    std::vector<std::unique_ptr<CTestClient>> vecSilent;
    for (int i = 0; i < kSilent; ++i) {
        vecSilent.push_back(std::make_unique<CTestClient>());
        ASSERT_EQ(vecSilent.back()->ConnectWithoutHello(), 0);
    }
    for (int i = 0; i < kSilent - 3; ++i) {
        EXPECT_TRUE(vecSilent[static_cast<size_t>(i)]->WaitForClose()) << i;
    }
    auto pLate = ConnectClient("late");
    EXPECT_TRUE(pLate->Ipc().IsConnected());
    ExpectPairRoutes("during");
    EXPECT_TRUE(WaitForException("ipc_pending_closed", kSilent - 2));
    EXPECT_TRUE(m_pHub->WaitForLog("NORVA_IPC_MAX_PENDING"));
}

TEST_F(HubTransportLimitsTest, AHelloNameOverTheCapIsClosed)
{
    StartWithPair({{"NORVA_IPC_MAX_NAME", "16"}});
    CTestClient offender;
    EXPECT_NE(offender.Connect(std::string(17, 'n')), 0);
    EXPECT_TRUE(m_pHub->WaitForLog("closed: HELLO name over the cap"));
    EXPECT_TRUE(WaitForException("ipc_name_too_long", 1));
    EXPECT_TRUE(ConnectClient(std::string(16, 'n'))->Ipc().IsConnected());
    ExpectPairRoutes("after");
}

// A connection whose bytes the core holds past the limit is not read: the
// sender is slowed; the pair's connections read on.
TEST_F(HubTransportLimitsTest, StopsReadingAFlooderWhileTheCoreHoldsItsBytes)
{
    StartWithPair({{"NORVA_IPC_MAX_INCOMING", "16384"}});
    auto pFlooder = ConnectClient("flooder");
    // Each frame is over the limit alone; what the hub leaves unread stays within
    // the smallest buffers a connection has (a pipe's 64 KiB), so no write blocks.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pFlooder->Ipc().SendData(PlainText("flood", std::string(20 * 1024, 'f'))), 0);
    }
    EXPECT_TRUE(WaitForException("ipc_read_paused", 1));
    EXPECT_TRUE(m_pHub->WaitForLog("over NORVA_IPC_MAX_INCOMING"));
    ExpectPairRoutes("during");
}

// Subscribers that never read fill their queues until the total refuses them;
// the receiver, which reads, gets every message.
TEST_F(HubTransportLimitsTest, TheOutgoingTotalRefusesStalledReadersOnly)
{
    constexpr int kMessages = 100;
    // The inbound limits stay out of the way of the sender.
    StartWithPair({{"NORVA_IPC_MAX_OUTGOING_TOTAL", std::to_string(3 * 1024 * 1024 / 2)},
                   {"NORVA_IPC_MAX_INCOMING", "1073741824"},
                   {"NORVA_IPC_MAX_INCOMING_PER_USER", "1073741824"}});
    std::vector<std::unique_ptr<CTestClient>> vecStalled;
    for (int i = 0; i < 2; ++i) {
        const std::string strName = "stalled" + std::to_string(i);
        vecStalled.push_back(ConnectClient(strName));
        Register(*vecStalled.back(), strName, {false, true, {}, {"probe"}});
        vecStalled.back()->Ipc().PauseReading(true);
    }
    const std::string strFiller(64 * 1024, 'x');
    for (int i = 0; i < kMessages; ++i) {
        const std::string strProbe = PlainText("probe", std::to_string(i) + strFiller);
        ASSERT_EQ(m_pSender->Ipc().SendData(strProbe), 0);
        ASSERT_TRUE(m_pReceiver->NextMessage() == strProbe) << "message " << i;
    }
    // Each report counts sends since the one before, and exceptions since the start.
    uint64_t nFailed = 0;
    EXPECT_TRUE(m_pHub->WaitForStats([&](const StatsLine& stats) {
        nFailed += stats.Stat("ipc_send_fail");
        return nFailed > 0 && stats.Exception("ipc_outgoing_total_refused") == nFailed;
    }));
    const std::optional<StatsLine> stats = m_pHub->RequestStats();
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->Exception("ipc_outgoing_refused"), 0u);
    ExpectPairRoutes("after");
    EXPECT_TRUE(vecStalled[0]->Ipc().IsConnected());
}

}  // namespace
}  // namespace test
}  // namespace norva
