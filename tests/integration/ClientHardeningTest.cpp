// The client library's answers to misuse and to the hub's limits, against real
// hub processes: calls from callbacks, bad arguments, sizes at and over the
// hub's cap, refused registrations, and what a reconnection registers again.
#include "HubFixture.h"
#include "Wait.h"

#include "norvaIpc/IpcClient.h"
#include "norvaIpc/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

constexpr int kConnectTimeoutMs = 5000;

// Counts what reaches one client and the state changes it hears of.
class CCountingClient {
public:
    // Both callbacks capture this, so the object must stay where it was built. Payloads are
    // appended under the mutex; the counters and the reason are atomics, read without it.
    explicit CCountingClient(const std::string& strName)
        : m_client(
              strName,
              [this](const std::string& strPayload) {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_vecPayload.push_back(strPayload);
              },
              [this](ClientState eState, ClientReason eReason) {
                  ++(eState == ClientState::Connected ? m_nConnected : m_nDisconnected);
                  m_eLastReason = eReason;
              })
    {}

    CHubClient& Client() { return m_client; }
    size_t Connections() const { return m_nConnected; }
    size_t Disconnections() const { return m_nDisconnected; }
    ClientReason LastReason() const { return m_eLastReason; }
    std::vector<std::string> Payloads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecPayload;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_vecPayload;
    std::atomic<size_t> m_nConnected{0};
    std::atomic<size_t> m_nDisconnected{0};
    std::atomic<ClientReason> m_eLastReason{ClientReason::None};
    CHubClient m_client;  // last: gone before what its callbacks touch
};

class CClientHardeningTest : public CHubTest {};

// A C client whose message callback closes or frees its own handle.
struct CallbackEnd {
    norva_client* pClient = nullptr;
    bool bFree = false;
    std::atomic<int> nCloseResult{-1};
    std::atomic<bool> bReturned{false};
};

// Ends the handle from inside its own message callback, by free or by close as the test asked. It
// acts on the first payload; later ones return early, since the handle may be gone by then.
void EndInCallback(void* pUser, const char*, size_t)
{
    auto* pEnd = static_cast<CallbackEnd*>(pUser);
    if (pEnd->bReturned) {
        return;
    }
    if (pEnd->bFree) {
        norva_client_free(pEnd->pClient);
    } else {
        pEnd->nCloseResult = norva_client_close(pEnd->pClient);
    }
    // Set last, so a test that has seen it can read nCloseResult. It lives in the test's own
    // struct and stays reachable after the handle is freed.
    pEnd->bReturned = true;
}

// Runs the same exchange twice. Close inside the callback must answer EDEADLK and leave the
// connection up, and the same call from the test's thread then succeeds. Free inside the callback
// gives no result to check, so the hub's log of the disconnection is the evidence that the
// connection ended.
TEST_F(CClientHardeningTest, CloseFromACallbackAnswersAndFreeFromACallbackDefers)
{
    StartHub();
    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    for (const bool bFree : {false, true}) {
        const std::string strName = bFree ? "frees" : "closes";
        CallbackEnd end;
        end.bFree = bFree;
        end.pClient = norva_client_new(strName.c_str(), EndInCallback, nullptr, &end);
        ASSERT_NE(end.pClient, nullptr);
        const char* types[] = {"t"};
        ASSERT_EQ(norva_client_connect(end.pClient, kConnectTimeoutMs), 0);
        ASSERT_EQ(norva_client_register(end.pClient, 0, 1, types, 1, nullptr, 0, -1), 0);
        ASSERT_EQ(publisher.Send("t", strName), 0);
        ASSERT_TRUE(WaitUntil([&] { return end.bReturned.load(); })) << strName;
        if (!bFree) {
            EXPECT_EQ(end.nCloseResult, EDEADLK);
            EXPECT_EQ(norva_client_is_connected(end.pClient), 1);
            EXPECT_EQ(norva_client_close(end.pClient), 0);
            EXPECT_EQ(norva_client_is_connected(end.pClient), 0);
            norva_client_free(end.pClient);
        }
        EXPECT_TRUE(m_pHub->WaitForLog("ClientDisConnectNotify : " + strName)) << strName;
    }
}

TEST_F(CClientHardeningTest, ANullNameInARegistrationRefusesTheWholeCall)
{
    StartHub();
    norva_client* pClient = norva_client_new("nul-list", nullptr, nullptr, nullptr);
    ASSERT_NE(pClient, nullptr);
    ASSERT_EQ(norva_client_connect(pClient, kConnectTimeoutMs), 0);
    // A good name comes before the null one, so a call that sent what it had read so far would
    // show up in the log as a registration of a.
    const char* withNull[] = {"a", nullptr};
    EXPECT_EQ(norva_client_register(pClient, 0, 1, withNull, 2, nullptr, 0, -1), EINVAL);
    EXPECT_EQ(norva_client_register(pClient, 0, 1, nullptr, 0, withNull, 2, -1), EINVAL);
    const char* types[] = {"after"};
    EXPECT_EQ(norva_client_register(pClient, 0, 1, types, 1, nullptr, 0, -1), 0);
    // Serves as a marker: the earlier calls used the same connection, so once this later one is
    // logged the two counts below can be taken as final. The trailing " on" in the first pattern
    // keeps msg_type:after from matching msg_type:a.
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:nul-list Reg msg_type:after on WhiteList"));
    EXPECT_EQ(m_pHub->LogCount("ipc client:nul-list Reg msg_type:a on"), 0u);
    EXPECT_EQ(m_pHub->LogCount("ipc client:nul-list Reg client_name:"), 0u);
    norva_client_free(pClient);
}

// Each form one byte over the hub's cap is refused before anything is written;
// at the cap it goes through, on the same connection.
TEST_F(CClientHardeningTest, PayloadsOverTheHubsCapAreRefusedAndTheConnectionStays)
{
    constexpr size_t kCap = 1000;
    StartHub({"--max-frame", std::to_string(kCap)});
    CCountingClient subscriber("sub");
    ASSERT_EQ(subscriber.Client().Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(subscriber.Client().Register(false, {"t"}, {}), 0);
    CCountingClient client("big");
    ASSERT_EQ(client.Client().Connect(kConnectTimeoutMs), 0);

    const std::string strEnvelope = R"({"type":"t","data":""})";
    // The empty envelope is 22 bytes, so 978 fillers bring the text to exactly 1000.
    const std::string strAtCap = R"({"type":"t","data":")" + std::string(kCap - strEnvelope.size(), 'x') + "\"}";
    ASSERT_EQ(strAtCap.size(), kCap);
    // White space keeps the JSON valid at 1001 bytes, so size is the one reason to refuse it. The
    // next calls pass 1000 bytes of data or name, and the text around them takes the frame over
    // the cap.
    EXPECT_EQ(client.Client().SendJson(strAtCap + " "), EMSGSIZE);
    EXPECT_EQ(client.Client().Send("t", std::string(kCap, 'x')), EMSGSIZE);
    EXPECT_EQ(client.Client().SendEx("t", std::string(kCap, 'x'), 1, "", false), EMSGSIZE);
    EXPECT_EQ(client.Client().Register(false, {std::string(kCap, 'y')}, {}), EMSGSIZE);
    EXPECT_TRUE(client.Client().IsConnected());
    EXPECT_EQ(client.Client().SendJson(strAtCap), 0);
    ASSERT_TRUE(WaitUntil([&] { return subscriber.Payloads().size() == 1; }));
    EXPECT_EQ(subscriber.Payloads()[0], strAtCap);
    EXPECT_EQ(client.Disconnections(), 0u);
    EXPECT_EQ(m_pHub->LogCount("frame length over the cap"), 0u);
}

// The client's own environment sets no cap: the hub's, said at connect, holds.
TEST_F(CClientHardeningTest, AHubsLargerCapHoldsBothWays)
{
    constexpr size_t kData = 5 * 1024 * 1024;
    // The extra 100 bytes leave room for the envelope around the 5242880 bytes of data.
    StartHub({"--max-frame", std::to_string(kData + 100)});
    CCountingClient subscriber("sub");
    ASSERT_EQ(subscriber.Client().Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(subscriber.Client().Register(false, {"big"}, {}), 0);
    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(publisher.Send("big", std::string(kData, 'z')), 0);
    ASSERT_TRUE(WaitUntil([&] { return subscriber.Payloads().size() == 1; }));
    HubMessage message;
    ASSERT_TRUE(CHubClient::ReadMessage(subscriber.Payloads()[0], message));
    EXPECT_EQ(message.strData.size(), kData);
    EXPECT_EQ(subscriber.Disconnections(), 0u);
}

// Three names against a limit of two must give E2BIG, through the C++ class and the C handle
// alike, and the C++ client must stay connected. The restart then shows what it remembered: a from
// the accepted request, and nothing of b from the refused one.
TEST_F(CClientHardeningTest, ARefusedRegistrationIsReportedAndNotKept)
{
    StartHub({"--max-list-entries", "2"});
    CCountingClient client("limited");
    ASSERT_EQ(client.Client().Connect(kConnectTimeoutMs), 0);
    EXPECT_EQ(client.Client().Register(false, {"a", "b", "c"}, {}), E2BIG);
    EXPECT_EQ(client.Client().Register(false, {"a"}, {}), 0);
    norva_client* pC = norva_client_new("limited-c", nullptr, nullptr, nullptr);
    ASSERT_NE(pC, nullptr);
    ASSERT_EQ(norva_client_connect(pC, kConnectTimeoutMs), 0);
    const char* types[] = {"a", "b", "c"};
    EXPECT_EQ(norva_client_register(pC, 1, 1, types, 3, nullptr, 0, -1), E2BIG);
    norva_client_free(pC);
    EXPECT_TRUE(client.Client().IsConnected());

    ASSERT_EQ(m_pHub->Stop(), 0);
    ASSERT_TRUE(WaitUntil([&] { return client.Disconnections() == 1; }));
    // The log counts run on across the restart, so the 2 awaited below is one line from the first
    // session and one from the replay.
    StartHub({"--max-list-entries", "2"});
    ASSERT_TRUE(WaitUntil([&] { return client.Connections() == 2; }));
    EXPECT_EQ(client.LastReason(), ClientReason::None);
    EXPECT_TRUE(m_pHub->WaitForLog("ipc client:limited Reg msg_type:a on WhiteList", 2));
    // This client named b in the refused request alone, so a line for it would mean that request
    // had been replayed. The space after limited keeps limited-c out of the match.
    EXPECT_EQ(m_pHub->LogCount("ipc client:limited Reg msg_type:b"), 0u);
}

// A reconnection registers what the requests add up to, once: a name registered
// and withdrawn again is withdrawn, not registered and withdrawn again.
TEST_F(CClientHardeningTest, AReconnectionRegistersTheNetStateOnce)
{
    StartHub();
    CCountingClient client("churn");
    ASSERT_EQ(client.Client().Connect(kConnectTimeoutMs), 0);
    // Five rounds leave five Reg lines for each name and five UnReg lines for dropped, while the
    // net state is the same as after one round.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(client.Client().Register(false, {"kept", "dropped"}, {}), 0);
        ASSERT_EQ(client.Client().Unregister(false, {"dropped"}, {}), 0);
    }
    ASSERT_EQ(client.Client().Register(true, {}, {"noisy"}, 3), 0);
    // This request was sent last, so its log line means the rounds before it are logged too and
    // the counts taken next are complete.
    ASSERT_TRUE(m_pHub->WaitForLog("IPC client churn register to limit qps as 3"));
    const size_t nKeptBefore = m_pHub->LogCount("ipc client:churn Reg msg_type:kept on WhiteList");
    const size_t nDroppedBefore = m_pHub->LogCount("ipc client:churn Reg msg_type:dropped on WhiteList");
    ASSERT_EQ(nKeptBefore, 5u);

    ASSERT_EQ(m_pHub->Stop(), 0);
    ASSERT_TRUE(WaitUntil([&] { return client.Disconnections() == 1; }));
    StartHub();
    ASSERT_TRUE(WaitUntil([&] { return client.Connections() == 2; }));
    EXPECT_TRUE(m_pHub->WaitForLog("IPC client churn register to limit qps as 3", 2));
    EXPECT_TRUE(m_pHub->WaitForLog("ipc client:churn Reg client_name:noisy on BlackList", 2));
    // Five withdrawals from the loop plus one replayed make 6. The Reg lines of kept go from 5 to
    // 6 and those of dropped stay at their old count, so the replay carries the withdrawal without
    // the registration.
    EXPECT_TRUE(m_pHub->WaitForLog("ipc client:churn UnReg msg_type:dropped on WhiteList", 6));
    EXPECT_EQ(m_pHub->LogCount("ipc client:churn Reg msg_type:kept on WhiteList"), nKeptBefore + 1);
    EXPECT_EQ(m_pHub->LogCount("ipc client:churn Reg msg_type:dropped on WhiteList"), nDroppedBefore);
}

// Without a message callback the payloads wait for Receive, in order.
TEST_F(CClientHardeningTest, ReceiveWaitsForWhatCame)
{
    StartHub();
    CHubClient receiver("receiver", {});
    std::string strPayload;
    // The answer depends on the state: ENOTCONN before connect, then ETIMEDOUT for a connected
    // client with nothing waiting and a timeout of 0.
    EXPECT_EQ(receiver.Receive(strPayload, 0), ENOTCONN);
    ASSERT_EQ(receiver.Connect(kConnectTimeoutMs), 0);
    EXPECT_EQ(receiver.Receive(strPayload, 0), ETIMEDOUT);
    ASSERT_EQ(receiver.Register(false, {"t"}, {}), 0);
    norva_client* pC = norva_client_new("c-receiver", nullptr, nullptr, nullptr);
    ASSERT_NE(pC, nullptr);
    ASSERT_EQ(norva_client_connect(pC, kConnectTimeoutMs), 0);
    const char* types[] = {"t"};
    ASSERT_EQ(norva_client_register(pC, 0, 1, types, 1, nullptr, 0, -1), 0);

    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(publisher.Send("t", "one"), 0);
    ASSERT_EQ(publisher.Send("t", "two"), 0);
    for (const char* pszData : {"one", "two"}) {
        ASSERT_EQ(receiver.Receive(strPayload, static_cast<int>(kDeadline.count())), 0);
        HubMessage message;
        ASSERT_TRUE(CHubClient::ReadMessage(strPayload, message));
        EXPECT_EQ(message.strData, pszData);
        char* pPayload = nullptr;
        size_t nLen = 0;
        ASSERT_EQ(norva_client_receive(pC, &pPayload, &nLen, static_cast<int>(kDeadline.count())), 0);
        EXPECT_EQ(std::string(pPayload, nLen), strPayload);
        // The C call hands over a buffer that the caller must give back with this function, once
        // per successful receive.
        norva_client_free_payload(pPayload);
    }
    norva_client_free(pC);
    // This client was not connected either, so EINVAL rather than ENOTCONN shows that having a
    // callback is what decides the answer.
    CHubClient withCallback("callback", [](const std::string&) {});
    EXPECT_EQ(withCallback.Receive(strPayload, 0), EINVAL);
    EXPECT_EQ(receiver.Close(), 0);
    // A timeout of -1 must not keep a closed client waiting.
    EXPECT_EQ(receiver.Receive(strPayload, -1), ENOTCONN);
}

TEST(ClientCApi, ReadsMessagesAndNamesItsErrors)
{
    const std::string strPayload = R"({"type":"T","data":{"data":"a\u0000b"}})";
    norva_hub_message message{};
    ASSERT_EQ(norva_client_read_message(strPayload.data(), strPayload.size(), &message), 0);
    EXPECT_EQ(std::string(message.type, message.type_len), "T");
    EXPECT_EQ(std::string(message.data, message.data_len), std::string("a\0b", 3));
    EXPECT_EQ(message.type[message.type_len], '\0');
    norva_hub_message_clear(&message);
    EXPECT_EQ(message.type, nullptr);
    norva_hub_message untouched{};
    EXPECT_EQ(norva_client_read_message("raw", 3, &untouched), EINVAL);
    EXPECT_EQ(untouched.data, nullptr);
    EXPECT_EQ(norva_client_read_message(nullptr, 1, &untouched), EINVAL);

    EXPECT_STREQ(norva_client_version(), NORVA_PROJECT_VERSION);
    EXPECT_STRNE(norva_client_strerror(EMSGSIZE), norva_client_strerror(E2BIG));
    EXPECT_STREQ(norva_client_strerror(123456), "unknown error");
    EXPECT_EQ(norva_client_is_connected(nullptr), 0);
    EXPECT_EQ(norva_client_close(nullptr), EINVAL);

    norva_client* pClient = norva_client_new("options", nullptr, nullptr, nullptr);
    ASSERT_NE(pClient, nullptr);
    // The last two values are refused when the first is zero or larger than the second, as 20 and
    // 10 are; equal values pass.
    EXPECT_EQ(norva_client_set_reconnect(pClient, 1, 0, 10), EINVAL);
    EXPECT_EQ(norva_client_set_reconnect(pClient, 1, 20, 10), EINVAL);
    EXPECT_EQ(norva_client_set_reconnect(pClient, 0, 10, 10), 0);
    EXPECT_EQ(norva_client_set_timeouts(pClient, 100, 0, 0), 0);
    norva_client_free(pClient);
}

}  // namespace
}  // namespace test
}  // namespace norva
