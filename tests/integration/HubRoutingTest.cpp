// A hub and several clients: routing through the queue by subscriptions, and the
// disconnect notice.
#include "HubFixture.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

class HubRoutingTest : public CHubTest {};

TEST_F(HubRoutingTest, MessageReachesSubscribedClientsButNotItsSender)
{
    StartHub({"--monitor"});
    auto pAlice = ConnectClient("alice");
    auto pBob = ConnectClient("bob");
    auto pCarol = ConnectClient("carol");
    Register(*pAlice, "alice", {false, true, {}, {"chat"}});
    Register(*pBob, "bob", {false, true, {}, {"chat"}});
    Register(*pCarol, "carol", {false, true, {}, {"chat"}});

    const std::string strHello = PlainText("chat", "hello from alice");
    ASSERT_EQ(pAlice->Ipc().SendData(strHello), 0);
    EXPECT_EQ(pBob->NextMessage(), strHello);
    EXPECT_EQ(pCarol->NextMessage(), strHello);
    EXPECT_TRUE(m_pHub->WaitForJsonLine([&](const rapidjson::Value& line) {
        return IsMonitorMsg(line, "alice", strHello) && StringMember(line, "type") == std::string("chat");
    }));

    // The queue keeps its order: had alice been sent her own message, it would come first.
    const std::string strReply = PlainText("chat", "reply from bob");
    ASSERT_EQ(pBob->Ipc().SendData(strReply), 0);
    EXPECT_EQ(pAlice->NextMessage(), strReply);
    EXPECT_EQ(pCarol->NextMessage(), strReply);
}

struct RegistrationCase {
    const char* pszName;
    std::vector<std::string> vecTypeBefore;  // white-listed types before the change
    Registration change;
    bool bReceivedBefore;
    bool bReceivedAfter;
};

void PrintTo(const RegistrationCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class RegistrationChangeTest : public CHubTest, public ::testing::WithParamInterface<RegistrationCase> {
protected:
    // Alice sends "chat", then bob a "marker" that the receiver always takes: the
    // receiver's next message shows whether alice's came through.
    void ExpectDelivery(CTestClient& alice, CTestClient& bob, CTestClient& receiver, bool bExpected, int nRound)
    {
        const std::string strChat = PlainText("chat", "round " + std::to_string(nRound));
        const std::string strMarker = PlainText("marker", "round " + std::to_string(nRound));
        ASSERT_EQ(alice.Ipc().SendData(strChat), 0);
        ASSERT_EQ(bob.Ipc().SendData(strMarker), 0);
        if (bExpected) {
            EXPECT_EQ(receiver.NextMessage(), strChat);
        }
        EXPECT_EQ(receiver.NextMessage(), strMarker);
    }
};

TEST_P(RegistrationChangeTest, ChangesWhatTheClientReceives)
{
    const RegistrationCase& testCase = GetParam();
    StartHub();
    auto pAlice = ConnectClient("alice");
    auto pBob = ConnectClient("bob");
    auto pReceiver = ConnectClient("receiver");
    std::vector<std::string> vecType = testCase.vecTypeBefore;
    vecType.push_back("marker");
    Register(*pReceiver, "receiver", {false, true, {}, vecType});

    ExpectDelivery(*pAlice, *pBob, *pReceiver, testCase.bReceivedBefore, 1);
    Register(*pReceiver, "receiver", testCase.change);
    ExpectDelivery(*pAlice, *pBob, *pReceiver, testCase.bReceivedAfter, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, RegistrationChangeTest,
    ::testing::Values(RegistrationCase{"UnregisteringTheType", {"chat"}, {false, false, {}, {"chat"}}, true, false},
                      RegistrationCase{
                          "BlackListingTheSenderBeatsTheWhiteList", {"chat"}, {true, true, {"alice"}, {}}, true, false},
                      RegistrationCase{"BlackListingTheType", {"chat"}, {true, true, {}, {"chat"}}, true, false},
                      RegistrationCase{"WhiteListingTheSender", {}, {false, true, {"alice"}, {}}, false, true}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.pszName); });

TEST_F(HubRoutingTest, DisconnectNoticeReachesTheMonitorAndClientsThatWhiteListTheName)
{
    StartHub({"--monitor"});
    auto pWatcher = ConnectClient("watcher");
    Register(*pWatcher, "watcher", {false, true, {"leaver"}, {}});
    auto pBystander = ConnectClient("bystander");  // the subscriptions every connection starts with
    auto pLeaver = ConnectClient("leaver");

    pLeaver.reset();
    EXPECT_EQ(pWatcher->NextMessage(), std::string("leaver"));
    EXPECT_TRUE(
        m_pHub->WaitForJsonLine([](const rapidjson::Value& line) { return IsDisconnectNotice(line, "leaver"); }));

    // The bystander's first message is a later one it takes by default: no notice came before it.
    auto pNotifier = ConnectClient("notifier");
    const std::string strNotify = PlainText("T_MSG_IPC_NETWORK_NOTIFY", "after the departure");
    ASSERT_EQ(pNotifier->Ipc().SendData(strNotify), 0);
    EXPECT_EQ(pBystander->NextMessage(), strNotify);
}

}  // namespace
}  // namespace test
}  // namespace norva
