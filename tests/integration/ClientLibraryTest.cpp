// The installed client library against real hub processes: reconnection with
// its registrations replayed, sends during the gap, and closing while callbacks run.
#include "CApiScenario.h"
#include "HubFixture.h"
#include "Wait.h"

#include "norvaIpc/IpcClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norva {
namespace test {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr size_t kSubscribers = 20;
constexpr size_t kTypes = 4;

// Wraps round the four types, so 20 subscribers make five per type and the type after type-3 is
// type-0.
std::string TypeName(size_t n) { return "type-" + std::to_string(n % kTypes); }

// A client of the library that records what reaches it.
class CRecordingClient {
public:
    explicit CRecordingClient(const std::string& strName)
        : m_client(
              strName, [this](const std::string& strPayload) { Record(strPayload); },
              [this](ClientState eState) { OnState(eState); })
    {}

    CHubClient& Client() { return m_client; }
    size_t Connections() const { return m_nConnected; }
    size_t Disconnections() const { return m_nDisconnected; }
    std::vector<std::string> Types()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecType;
    }

private:
    void Record(const std::string& strPayload)
    {
        HubMessage message;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A payload that cannot be read is recorded under a name of its own, so it breaks the
        // comparison in the test instead of going unnoticed.
        m_vecType.push_back(CHubClient::ReadMessage(strPayload, message) ? message.strType : "unreadable");
    }
    void OnState(ClientState eState) { ++(eState == ClientState::Connected ? m_nConnected : m_nDisconnected); }

    std::mutex m_mutex;
    std::vector<std::string> m_vecType;
    std::atomic<size_t> m_nConnected{0};
    std::atomic<size_t> m_nDisconnected{0};
    CHubClient m_client;  // last: gone before what its callbacks touch
};

class CClientLibraryTest : public CHubTest {
protected:
    std::string SubscriberName(size_t i) const { return "sub-" + std::to_string(i); }

    // Each subscriber registers two types and then withdraws the second, so only
    // the order of the replay leaves it with the first.
    void StartSubscribers()
    {
        for (size_t i = 0; i < kSubscribers; ++i) {
            // Held by pointer because the callbacks capture the recorder's address, which must not
            // change when the vector grows.
            m_vecSub.push_back(std::make_unique<CRecordingClient>(SubscriberName(i)));
            CHubClient& client = m_vecSub.back()->Client();
            ASSERT_EQ(client.Connect(kConnectTimeoutMs), 0);
            ASSERT_EQ(client.Register(false, {TypeName(i), TypeName(i + 1)}, {}), 0);
            ASSERT_EQ(client.Unregister(false, {TypeName(i + 1)}, {}), 0);
        }
    }

    // The hub has applied every subscriber's requests nTimes since the log began.
    void WaitForRegistrations(size_t nTimes)
    {
        for (size_t i = 0; i < kSubscribers; ++i) {
            // The space that follows the name in both patterns matters: without it the search for
            // sub-1 would also count lines of sub-10.
            const std::string strPrefix = "ipc client:" + SubscriberName(i);
            EXPECT_TRUE(m_pHub->WaitForLog(strPrefix + " Reg msg_type:" + TypeName(i) + " on WhiteList", nTimes));
            EXPECT_TRUE(m_pHub->WaitForLog(strPrefix + " UnReg msg_type:" + TypeName(i + 1) + " on WhiteList", nTimes));
        }
    }

    // Sends every type once; each subscriber receives its own type and no other.
    void ExpectEachReceivesItsType(CHubClient& publisher, size_t nRound)
    {
        for (size_t n = 0; n < kTypes; ++n) {
            ASSERT_EQ(publisher.Send(TypeName(n), "round " + std::to_string(nRound)), 0);
        }
        // Rounds add up: after round 2, sub-5 must hold type-1 twice. The wait accepts more than
        // nRound payloads, so a surplus shows up in the comparison below with its contents instead
        // of as a timeout.
        for (size_t i = 0; i < kSubscribers; ++i) {
            ASSERT_TRUE(WaitUntil([&] { return m_vecSub[i]->Types().size() >= nRound; })) << SubscriberName(i);
        }
        for (size_t i = 0; i < kSubscribers; ++i) {
            EXPECT_EQ(m_vecSub[i]->Types(), std::vector<std::string>(nRound, TypeName(i))) << SubscriberName(i);
        }
    }

    std::vector<std::unique_ptr<CRecordingClient>> m_vecSub;
};

TEST_F(CClientLibraryTest, HubRestartReconnectsEveryClientWithItsRegistrations)
{
    StartHub();
    StartSubscribers();
    CRecordingClient publisher("pub");
    ASSERT_EQ(publisher.Client().Connect(kConnectTimeoutMs), 0);
    WaitForRegistrations(1);
    ExpectEachReceivesItsType(publisher.Client(), 1);

    ASSERT_EQ(m_pHub->Stop(), 0);
    // The gap begins once the client has noticed the loss; a send before that could still be
    // accepted.
    ASSERT_TRUE(WaitUntil([&] { return publisher.Disconnections() == 1; }));
    // A refused send must not be queued. If it went out after the reconnection, the type-0
    // subscribers would hold a third payload and fail round 2.
    EXPECT_EQ(publisher.Client().Send(TypeName(0), "in the gap"), ENOTCONN);
    EXPECT_EQ(publisher.Client().SendEx(TypeName(0), "in the gap", 1, "", false), ENOTCONN);
    EXPECT_FALSE(publisher.Client().IsConnected());

    StartHub();
    for (size_t i = 0; i < kSubscribers; ++i) {
        EXPECT_TRUE(WaitUntil([&] { return m_vecSub[i]->Connections() == 2; })) << SubscriberName(i);
        EXPECT_EQ(m_vecSub[i]->Disconnections(), 1u);
    }
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connections() == 2; }));
    // The replay must have reached the hub before the next round, or a message could be sent
    // before its subscriber is on the list. The 2 counts the first session's line and the replayed
    // one.
    WaitForRegistrations(2);
    ExpectEachReceivesItsType(publisher.Client(), 2);
}

// A client whose message callback holds until the test lets it go, and which
// notes whether a callback is still running.
class CBlockingClient {
public:
    // The client alone sits behind a pointer, so a test can destroy it while the flags, the mutex
    // and the condition stay in place for a callback that is still running.
    explicit CBlockingClient(const std::string& strName)
        : m_pClient(std::make_unique<CHubClient>(strName, [this](const std::string&) { OnMessage(); }))
    {}

    CHubClient& Client() { return *m_pClient; }
    // Leaves the pointer null, so Client() must not be used afterwards.
    void DestroyClient() { m_pClient.reset(); }
    bool WaitEntered()
    {
        return WaitUntil([this] { return m_bEntered.load(); });
    }
    void Release()
    {
        {
            // The flag changes under the mutex, so the waiting callback cannot miss the
            // notification between its check and its sleep. It stays true, and later callbacks
            // pass without blocking.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_released.notify_all();
    }
    bool InCallback() const { return m_bInCallback; }

private:
    void OnMessage()
    {
        // Raised before m_bEntered, so a test that has seen WaitEntered succeed finds InCallback
        // true until the release.
        m_bInCallback = true;
        m_bEntered = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return m_bReleased; });
        m_bInCallback = false;
    }

    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bInCallback{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::unique_ptr<CHubClient> m_pClient;
};

enum class EndBy { CloseFromAnotherThread, DestructionFromAnotherThread };

class CClientEndTest : public CClientLibraryTest, public ::testing::WithParamInterface<EndBy> {};

// Ends the client while its first callback is held. Both ways of ending must wait until that
// callback has finished, which the ender checks through InCallback once its call has returned. The
// other two messages may still be undelivered at that point.
TEST_P(CClientEndTest, WaitsForTheRunningCallbackAndLeavesNoneBehind)
{
    StartHub();
    CBlockingClient subscriber("blocked");
    ASSERT_EQ(subscriber.Client().Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(subscriber.Client().Register(false, {"t"}, {}), 0);
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:blocked Reg msg_type:t on WhiteList"));
    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(publisher.Send("t", "x"), 0);
    }
    // Without this the end could come before a callback had begun, and there would be nothing to
    // wait for.
    ASSERT_TRUE(subscriber.WaitEntered());

    std::thread ender([&] {
        if (GetParam() == EndBy::CloseFromAnotherThread) {
            subscriber.Client().Close();
            EXPECT_FALSE(subscriber.Client().IsConnected());
        } else {
            subscriber.DestroyClient();
        }
        EXPECT_FALSE(subscriber.InCallback());
    });
    // Comes from this thread because the ender may be blocked: the end waits for the callback, and
    // the callback waits for this. Joining first would deadlock the test.
    subscriber.Release();
    ender.join();
}

INSTANTIATE_TEST_SUITE_P(Ends, CClientEndTest,
                         ::testing::Values(EndBy::CloseFromAnotherThread, EndBy::DestructionFromAnotherThread));

TEST_F(CClientLibraryTest, CloseDuringReconnectionStopsIt)
{
    StartHub();
    CRecordingClient client("lonely");
    ASSERT_EQ(client.Client().Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(client.Client().Connect(kConnectTimeoutMs), EISCONN);
    ASSERT_EQ(m_pHub->Stop(), 0);
    // Puts the close into the time after the loss, when the client has no hub to reconnect to.
    ASSERT_TRUE(WaitUntil([&] { return client.Disconnections() == 1; }));
    std::thread closer([&] { client.Client().Close(); });
    closer.join();
    EXPECT_EQ(client.Connections(), 1u);
    EXPECT_EQ(client.Client().Send("t", "x"), ENOTCONN);
}

TEST_F(CClientLibraryTest, RegistrationBeforeConnectIsSentAtConnect)
{
    StartHub();
    CRecordingClient early("early");
    // ENOTCONN says that nothing was sent, yet the request is kept and goes out at connect.
    EXPECT_EQ(early.Client().Register(false, {"t"}, {}), ENOTCONN);
    EXPECT_EQ(early.Client().Send("t", "x"), ENOTCONN);
    ASSERT_EQ(early.Client().Connect(kConnectTimeoutMs), 0);
    EXPECT_TRUE(m_pHub->WaitForLog("ipc client:early Reg msg_type:t on WhiteList"));
}

TEST_F(CClientLibraryTest, CApiSubscribesAndPublishesInEveryForm)
{
    StartHub();
    const std::unique_ptr<c_api_subscriber, void (*)(c_api_subscriber*)> pSub(
        c_api_subscribe("c-sub", "c-type", kConnectTimeoutMs), c_api_unsubscribe);
    ASSERT_NE(pSub, nullptr);
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:c-sub Reg msg_type:c-type on WhiteList"));
    EXPECT_EQ(c_api_publish("c-pub", "c-type", kConnectTimeoutMs), 0);
    // The three are the plain, ready-made and extended sends of c_api_publish, each holding the
    // type's name. Its sends before connect and after close are refused and add nothing.
    EXPECT_TRUE(WaitUntil([&] { return c_api_received(pSub.get()) == 3; }));
    EXPECT_EQ(c_api_connections(pSub.get()), 1);
}

TEST(ClientReadMessage, ReadsTheEnvelopeAndTheNestedForm)
{
    struct Case {
        const char* pszPayload;
        bool bRead;
        std::string strType;
        std::string strData;
    };
    // A string under data is decoded, and an object there is opened once for its own data, which
    // may be a string, or an object or array returned as JSON text. Numbers, a missing data and a
    // type that is not a string are refused.
    const Case cases[] = {
        {R"({"type":"T","data":"hello"})", true, "T", "hello"},
        {R"({"type":"T","data":{"data":"inner"}})", true, "T", "inner"},
        {R"({"type":"T","data":{"data":{"k":[1,2]}}})", true, "T", R"({"k":[1,2]})"},
        {R"({"type":"T","data":{"data":[true]}})", true, "T", "[true]"},
        {R"({"type":"T","data":"a\u0000b"})", true, "T", std::string("a\0b", 3)},
        {R"({"type":"T"})", false, "", ""},
        {R"({"type":1,"data":"x"})", false, "", ""},
        {R"({"type":"T","data":{"other":"x"}})", false, "", ""},
        {R"({"type":"T","data":{"data":5}})", false, "", ""},
        {R"({"type":"T","data":7})", false, "", ""},
        {"raw bytes", false, "", ""},
        {"[1]", false, "", ""},
    };
    for (const Case& c : cases) {
        HubMessage message{"untouched", "untouched"};
        EXPECT_EQ(CHubClient::ReadMessage(c.pszPayload, message), c.bRead) << c.pszPayload;
        if (c.bRead) {
            EXPECT_EQ(message.strType, c.strType) << c.pszPayload;
            EXPECT_EQ(message.strData, c.strData) << c.pszPayload;
        } else {
            EXPECT_EQ(message.strType, "untouched") << c.pszPayload;
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
