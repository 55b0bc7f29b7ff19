// The core's limits on what one client can make the hub hold, set small through
// the hub's environment: the offender's data and registrations are dropped or
// refused, counted and logged, and a pair of well-behaved clients keeps routing.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norva {
namespace test {
namespace {

constexpr size_t kRawQueueBytes = 4096;
constexpr size_t kMsgQueueBytes = 2048;

class HubCoreLimitsTest : public CHubTest {
protected:
    void StartLimitedHub()
    {
        StartHub({}, {{"NORVA_RAW_QUEUE_MAX_BYTES", std::to_string(kRawQueueBytes)},
                      {"NORVA_MSG_QUEUE_MAX_BYTES", std::to_string(kMsgQueueBytes)},
                      {"NORVA_REG_MAX_ENTRIES", "4"},
                      {"NORVA_REG_MAX_ENTRY_BYTES", "32"}});
        m_pSender = ConnectClient("sender");
        m_pReceiver = ConnectClient("receiver");
        Register(*m_pReceiver, "receiver", {false, true, {}, {"chat"}});
        ExpectPairRoutes("before");
        ASSERT_EQ(m_offender.Connect("offender"), 0);
    }
    void ExpectPairRoutes(const std::string& strData)
    {
        const std::string strText = PlainText("chat", strData);
        ASSERT_EQ(m_pSender->Ipc().SendData(strText), 0);
        EXPECT_EQ(m_pReceiver->NextMessage(), strText);
    }
    // The sum of a report key over the reports until it reaches nTotal.
    bool WaitForStatTotal(const std::string& strKey, uint64_t nTotal)
    {
        uint64_t nSum = 0;
        return m_pHub
            ->WaitForStats([&](const StatsLine& stats) {
                nSum += stats.Stat(strKey);
                return nSum >= nTotal;
            })
            .has_value();
    }
    bool WaitForException(const std::string& strName, uint64_t nTotal)
    {
        return m_pHub->WaitForStats([&](const StatsLine& stats) { return stats.Exception(strName) == nTotal; })
            .has_value();
    }

    std::unique_ptr<CTestClient> m_pSender;
    std::unique_ptr<CTestClient> m_pReceiver;
    CTestClient m_offender;
};

struct RefusalCase {
    const char* pszName;
    std::vector<std::string> vecType;
    const char* pszWhy;
};

void PrintTo(const RefusalCase& test, std::ostream* pOut) { *pOut << test.pszName; }

class HubRegisterLimitTest : public HubCoreLimitsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HubRegisterLimitTest, RefusesTheOffendersRequestAndServesThePair)
{
    const RefusalCase& test = GetParam();
    StartLimitedHub();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m_offender.Ipc().SendRegister(
                      ksu::CTransportClient::BuildRegisterRequest(false, true, {}, test.vecType, -1)),
                  0);
        ExpectPairRoutes("during " + std::to_string(i));
    }
    EXPECT_TRUE(WaitForException("ipc_register_refused", 3));
    // Paced: the first of each thousand is logged.
    EXPECT_EQ(m_pHub->LogCount(std::string("ipc client:offender register request refused: ") + test.pszWhy), 1u)
        << m_pHub->Log();
    EXPECT_EQ(m_pHub->LogCount("ipc client:offender Reg msg_type:"), 0u);
    ExpectPairRoutes("after");
}

INSTANTIATE_TEST_SUITE_P(Lists, HubRegisterLimitTest,
                         ::testing::Values(RefusalCase{"TooManyEntries",
                                                       {"chat", "t1", "t2", "t3", "t4"},
                                                       "too many entries in a list (limit 4, total 1)"},
                                           RefusalCase{"EntryTooLong",
                                                       {"chat", std::string(33, 'e')},
                                                       "an entry too long (limit 32, total 1)"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.pszName);
                         });

struct BudgetCase {
    const char* pszName;
    size_t nDataBytes;  // of the offender's one message
    bool bRawQueue;     // the raw queue's budget drops it, else the outbound queue's
    const char* pszLine;
};

void PrintTo(const BudgetCase& test, std::ostream* pOut) { *pOut << test.pszName; }

class HubQueueBudgetTest : public HubCoreLimitsTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(HubQueueBudgetTest, DropsTheOffendersMessageAndServesThePair)
{
    const BudgetCase& test = GetParam();
    StartLimitedHub();
    ASSERT_EQ(m_offender.Ipc().SendData(PlainText("chat", std::string(test.nDataBytes, 'x'))), 0);
    ExpectPairRoutes("during");
    // The raw queue's drops are exception totals; the outbound queue's, a report value.
    EXPECT_TRUE(test.bRawQueue ? WaitForException("ipc_raw_msg_list_drop", 1)
                               : WaitForStatTotal("ipc_msg_list_drop", 1));
    EXPECT_TRUE(m_pHub->WaitForLog(test.pszLine)) << m_pHub->Log();
    ExpectPairRoutes("after");
}

// The outbound case's message fits the raw queue's budget, not the outbound queue's.
INSTANTIATE_TEST_SUITE_P(Queues, HubQueueBudgetTest,
                         ::testing::Values(BudgetCase{"RawQueue", kRawQueueBytes, true, "drop raw ipc message 1"},
                                           BudgetCase{"OutboundQueue", kMsgQueueBytes, false, "Discard ipc msg:1"}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST_F(HubCoreLimitsTest, AnInvalidSettingIsLoggedAndItsDefaultUsed)
{
    StartHub({}, {{"NORVA_REG_MAX_ENTRIES", "many"}});
    EXPECT_TRUE(
        m_pHub->WaitForLog("norvaConfig: ignoring NORVA_REG_MAX_ENTRIES (not a whole number from 1 up), using 1024"))
        << m_pHub->Log();
    auto pClient = ConnectClient("client");
    std::vector<std::string> vecTypes;
    vecTypes.reserve(8);
    for (int i = 0; i < 8; ++i) {
        vecTypes.push_back("t" + std::to_string(i));
    }
    Register(*pClient, "client", {false, true, {}, vecTypes});
}

// The lists of one user's connections share the flag's byte budget, and one that
// leaves gives its share back.
TEST_F(HubCoreLimitsTest, OneUsersListsShareTheFlagsByteBudgetUntilAClientLeaves)
{
    // Three connections' automatic lists (171 bytes each) and four ten-byte types
    // (74 each, with an entry's overhead).
    StartHub({"--max-list-bytes-per-user", std::to_string(3 * 171 + 4 * 74)});
    auto pFirst = ConnectClient("first");
    auto pSecond = ConnectClient("second");
    auto pThird = ConnectClient("third");
    Register(*pFirst, "first", {false, true, {}, {"type-10000", "type-10001", "type-10002", "type-10003"}});
    ASSERT_EQ(
        pSecond->Ipc().SendRegister(ksu::CTransportClient::BuildRegisterRequest(false, true, {}, {"type-10004"}, -1)),
        0);
    EXPECT_TRUE(WaitForException("ipc_register_refused", 1));
    // The counter can show before the log line has been read.
    EXPECT_TRUE(
        m_pHub->WaitForLog("ipc client:second register request refused: its user's lists over their byte budget"));

    pFirst.reset();
    ASSERT_TRUE(m_pHub->WaitForLog("ClientDisConnectNotify : first"));
    Register(*pSecond, "second", {false, true, {}, {"type-10004"}});
    Register(*pThird, "third", {false, true, {}, {"type-10005"}});
}

}  // namespace
}  // namespace test
}  // namespace norva
