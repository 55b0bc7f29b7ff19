// The server and the client over a real socket: callbacks, their order, WELCOME,
// and protocol errors that close one connection and leave the others working.
#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// Turns a payload into the raw bytes of one frame through the production encoder, so a test can
// join frames and write them in one go. The size comes from the string, so zero bytes inside a
// payload are kept.
std::string Frame(uint8_t nType, const std::string& strPayload)
{
    return ksu::EncodeFrame(nType, strPayload.data(), strPayload.size());
}

// Used as a polling condition on a snapshot of the events. Disconnect is the last callback of a
// connection, so once it is there the record for that client is complete.
bool HasDisconnect(const std::vector<ServerEvent>& vecEvent)
{
    for (const ServerEvent& event : vecEvent) {
        if (event.kind == ServerEvent::Disconnect) {
            return true;
        }
    }
    return false;
}

class ServerTrafficTest : public ServerTest {};

TEST_F(ServerTrafficTest, CallsBackInFrameOrderOnOneTransportThread)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "alpha", inbox);
    EXPECT_EQ(client.Welcome(), kVersion);
    const std::string strDataEx = CTransportClient::BuildDataExFrame("T", "payload", 2, "", false);
    // The length is given because the literal starts with a zero byte; built from a plain C string
    // it would be empty.
    const std::string strBinary("\0\x01\xff\n", 4);
    ASSERT_EQ(client.SendData("{\"type\":\"A\"}"), 0);
    ASSERT_EQ(client.SendDataEx(strDataEx), 0);
    ASSERT_EQ(client.SendRegister("{\"is_reg\":true}"), 0);
    // An empty payload is still a frame of its own and must produce a Data event with empty bytes.
    ASSERT_EQ(client.SendData(""), 0);
    ASSERT_EQ(client.SendData(strBinary), 0);
    // The client closes right after its last send, so the five frames must still reach the
    // callbacks before the Disconnect.
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return HasDisconnect(Events().Events()); }));

    const std::vector<ServerEvent> vecEvent = Events().Events();
    // Seven events for five frames: Connect and Disconnect enclose them, and both carry the
    // client's name as their bytes.
    const std::vector<std::pair<ServerEvent::Kind, std::string>> vecExpected = {
        {ServerEvent::Connect, "alpha"},   {ServerEvent::Data, "{\"type\":\"A\"}"},
        {ServerEvent::DataEx, strDataEx},  {ServerEvent::Register, "{\"is_reg\":true}"},
        {ServerEvent::Data, ""},           {ServerEvent::Data, strBinary},
        {ServerEvent::Disconnect, "alpha"}};
    ASSERT_EQ(vecEvent.size(), vecExpected.size());
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        EXPECT_EQ(vecEvent[i].kind, vecExpected[i].first) << i;
        EXPECT_EQ(vecEvent[i].strBytes, vecExpected[i].second) << i;
        EXPECT_EQ(vecEvent[i].pConnId, pId) << i;
        // Every callback is compared with the thread of the first; the check after the loop then
        // shows that this thread is not the test's own.
        EXPECT_EQ(vecEvent[i].thread, vecEvent[0].thread) << i;
    }
    EXPECT_NE(vecEvent[0].thread, std::this_thread::get_id());
}

TEST_F(ServerTrafficTest, WelcomesAnEmptyName)
{
    StartServer("v-empty");
    CTransportClient client;
    CClientInbox inbox;
    ASSERT_EQ(client.Connect(ksu::kIpcEndpointName, "", kConnectTimeoutMs, inbox.MessageCallback()), 0);
    EXPECT_EQ(client.Welcome(), "v-empty");
    // No wait is needed: the welcome follows the return of the connection callback, so the event
    // is recorded by the time the client has it.
    const std::vector<ServerEvent> vecEvent = Events().Events();
    ASSERT_EQ(vecEvent.size(), 1u);
    EXPECT_EQ(vecEvent[0].kind, ServerEvent::Connect);
    EXPECT_EQ(vecEvent[0].strBytes, "");
}

TEST_F(ServerTrafficTest, ConnectionIdsAreNeverReused)
{
    StartServer();
    std::set<void*> setId;
    // Each client is destroyed at the end of its pass, so later connections are made after earlier
    // ones ended, just when an id taken from a freed address could come back.
    for (int i = 0; i < 3; ++i) {
        CTransportClient client;
        CClientInbox inbox;
        void* pId = ConnectClient(client, "c" + std::to_string(i), inbox);
        EXPECT_NE(pId, nullptr);
        setId.insert(pId);
    }
    // The restart checks that a new server run does not start its ids over.
    IpcShutdownServer();
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    setId.insert(ConnectClient(client, "after-restart", inbox));
    // The set drops duplicates, so three ids before the restart and one after it give 4 only if
    // all differ.
    EXPECT_EQ(setId.size(), 4u);
}

TEST_F(ServerTrafficTest, WelcomeWaitsForTheConnectionCallbackToReturn)
{
    StartServer();
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool bEntered = false;
    bool bOpen = false;
    // The hook holds the server inside the connection callback until the test sets bOpen, which
    // gives a stable moment to look at the client.
    Events().SetConnectHook([&](void*) {
        std::unique_lock<std::mutex> lock(gateMutex);
        bEntered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return bOpen; });
    });
    CIpcTestClient client;
    // Connecting and saying HELLO are separate steps here, so the test thread is not held waiting
    // for a welcome that it is itself delaying.
    ASSERT_EQ(client.ConnectWithoutHello(ksu::kIpcEndpointName), 0);
    ASSERT_EQ(client.SendFrame(ksu::IPC_FRAME_HELLO, "gated"), 0);
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        // The flag is tested under the mutex, so a notification sent before this wait began is not
        // lost.
        ASSERT_TRUE(gateChanged.wait_for(lock, kDeadline, [&] { return bEntered; }));
    }
    // The callback has been entered and cannot return yet, so a welcome seen here would have been
    // sent too early.
    EXPECT_EQ(client.Welcome(), "");
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        bOpen = true;
    }
    gateChanged.notify_all();
    EXPECT_TRUE(WaitUntil([&] { return client.Welcome() == kVersion; }));
}

TEST_F(ServerTrafficTest, SendsMadeInTheConnectionCallbackFollowTheWelcome)
{
    StartServer();
    // The send is made before the welcome has gone out. It must be accepted and kept behind the
    // welcome, not refused.
    Events().SetConnectHook([](void* pConnId) { EXPECT_EQ(IpsServerSendData(pConnId, "early", 5), 0); });
    CTransportClient client;
    std::atomic<bool> bWelcomedFirst{false};
    std::atomic<int> nMessages{0};
    ASSERT_EQ(client.Connect(ksu::kIpcEndpointName, "eager", kConnectTimeoutMs,
                             [&](const std::string& strPayload) {
                                 EXPECT_EQ(strPayload, "early");
                                 bWelcomedFirst = client.Welcome() == kVersion;
                                 // Counted last: when the test thread sees 1, bWelcomedFirst has
                                 // already been stored.
                                 ++nMessages;
                             }),
              0);
    ASSERT_TRUE(WaitUntil([&] { return nMessages == 1; }));
    EXPECT_TRUE(bWelcomedFirst);
}

TEST_F(ServerTrafficTest, DeliversPayloadsUpToTheCapByteForByte)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "65536");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "big", inbox);
    // Exactly the cap set above, the largest payload that may pass.
    std::string strPayload(65536, '\0');
    for (size_t i = 0; i < strPayload.size(); ++i) {
        // Since 7 is odd, i * 7 runs through all 256 byte values in every 256 positions, zero
        // included, so a payload cut at a zero byte or shifted by a few bytes would not compare
        // equal.
        strPayload[i] = static_cast<char>(i * 7);
    }
    ASSERT_EQ(client.SendData(strPayload), 0);
    ASSERT_EQ(IpsServerSendData(pId, strPayload.data(), static_cast<int>(strPayload.size())), 0);
    // The server holds two events, Connect and Data, and the client one message; the two
    // directions finish independently, so both are awaited.
    ASSERT_TRUE(WaitUntil([&] { return Events().Count() == 2 && inbox.Count() == 1; }));
    EXPECT_EQ(Events().Events()[1].strBytes, strPayload);
    EXPECT_EQ(inbox.Messages()[0], strPayload);
}

// One way to break the protocol. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ViolationCase {
    const char* pszName;
    // Whether a valid HELLO goes ahead of the bad bytes. It also decides whether the server's
    // callbacks hear of the offender at all.
    bool bHelloFirst;
    std::string strBytes;
    const char* pszLogText;
};

// ServerTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class ProtocolViolationTest : public ServerTest, public ::testing::WithParamInterface<ViolationCase> {};

// The offender is closed with a log line naming the reason; a connection beside
// it keeps working both ways.
TEST_P(ProtocolViolationTest, ClosesOnlyTheOffendingConnection)
{
    const ViolationCase& test = GetParam();
    // A small cap keeps the rows small: the header bytes 02 04 00 00, low byte first, are 4 * 256
    // + 2 = 1026, just past 1024.
    SetEnv("NORVA_IPC_MAX_FRAME", "1024");
    StartServer();
    CTransportClient bystander;
    CClientInbox bystanderInbox;
    void* pBystander = ConnectClient(bystander, "bystander", bystanderInbox);

    CIpcTestClient offender;
    std::atomic<bool> bClosed{false};
    ASSERT_EQ(offender.ConnectWithoutHello(ksu::kIpcEndpointName, [&] { bClosed = true; }), 0);
    const std::string strHello = test.bHelloFirst ? Frame(ksu::IPC_FRAME_HELLO, "offender") : "";
    // HELLO and the bad bytes go out in one write, so the server has to finish the first frame
    // before it judges what follows.
    ASSERT_EQ(offender.SendBytes(strHello + test.strBytes), 0);
    ASSERT_TRUE(WaitUntil([&] { return bClosed.load(); }));
    EXPECT_TRUE(Log().Contains(test.pszLogText)) << ::testing::PrintToString(Log().Lines());

    void* pOffender = Events().IdOf("offender");
    EXPECT_EQ(pOffender != nullptr, test.bHelloFirst);
    if (pOffender != nullptr) {
        // The client can see its socket close before the server has run the Disconnect callback,
        // hence a second wait.
        ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pOffender).size() == 2; }));
        EXPECT_EQ(Events().EventsOf(pOffender)[1].kind, ServerEvent::Disconnect);
    }
    // Three events are the bystander's Connect and the offender's Connect and Disconnect. An
    // offender that never got past HELLO leaves only the bystander's one.
    EXPECT_EQ(Events().Count(), pOffender != nullptr ? 3u : 1u);

    ASSERT_EQ(bystander.SendData("still here"), 0);
    ASSERT_EQ(IpsServerSendData(pBystander, "to you", 6), 0);
    ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pBystander).size() == 2 && bystanderInbox.Count() == 1; }));
    EXPECT_EQ(Events().EventsOf(pBystander)[1].strBytes, "still here");
    EXPECT_EQ(bystanderInbox.Messages()[0], "to you");
    EXPECT_TRUE(bystander.IsConnected());
}

// The over-the-cap header comes without its payload: the server must judge it alone.
INSTANTIATE_TEST_SUITE_P(
    Violations, ProtocolViolationTest,
    ::testing::Values(ViolationCase{"LengthZero", true, std::string(4, '\0'), "frame length 0"},
                      ViolationCase{"OverTheCapFromTheHeader", true, std::string("\x02\x04\x00\x00", 4),
                                    "over the cap"},
                      ViolationCase{"OverTheCapBeforeHello", false, std::string("\xff\xff\xff\xff", 4), "over the cap"},
                      ViolationCase{"UnknownType", true, Frame(0x09, "x"), "unknown frame type"},
                      ViolationCase{"ServerSideType", true, Frame(ksu::IPC_FRAME_MESSAGE, "x"), "the server sends"},
                      ViolationCase{"DataBeforeHello", false, Frame(ksu::IPC_FRAME_DATA, "{}"), "before HELLO"},
                      ViolationCase{"SecondHello", true, Frame(ksu::IPC_FRAME_HELLO, "again"), "second HELLO"}),
    [](const ::testing::TestParamInfo<ViolationCase>& info) { return std::string(info.param.pszName); });

TEST_F(ServerTrafficTest, ClosesAConnectionWithoutHelloInTime)
{
    // Shortened from the default of 5000 ms so the test ends quickly.
    SetEnv("NORVA_IPC_HELLO_TIMEOUT_MS", "100");
    StartServer();
    CIpcTestClient silent;
    std::atomic<bool> bClosed{false};
    ASSERT_EQ(silent.ConnectWithoutHello(ksu::kIpcEndpointName, [&] { bClosed = true; }), 0);
    ASSERT_TRUE(WaitUntil([&] { return bClosed.load(); }));
    EXPECT_TRUE(Log().Contains("no HELLO in time"));
    // A connection that never said HELLO gets no Connect, and so no Disconnect either.
    EXPECT_EQ(Events().Count(), 0u);
}

TEST_F(ServerTrafficTest, AHelloInTimeKeepsTheConnectionPastTheDeadline)
{
    SetEnv("NORVA_IPC_HELLO_TIMEOUT_MS", "100");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "prompt", inbox);
    // A second, silent client shows when the deadline has passed.
    CIpcTestClient silent;
    std::atomic<bool> bClosed{false};
    // The silent client connects after the other one, so its deadline falls later; once it is
    // closed, the first client's 100 ms are over too.
    ASSERT_EQ(silent.ConnectWithoutHello(ksu::kIpcEndpointName, [&] { bClosed = true; }), 0);
    ASSERT_TRUE(WaitUntil([&] { return bClosed.load(); }));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_EQ(client.SendData("late"), 0);
    // Both events belong to the prompt client, Connect and Data; the silent one adds none.
    EXPECT_TRUE(WaitUntil([&] { return Events().Count() == 2; }));
}

TEST_F(ServerTrafficTest, ClosingTheClientIsNoEndToReport)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "alpha", inbox);
    client.Close();
    // The close callback reports an end that came from outside, not the client's own Close.
    EXPECT_FALSE(inbox.Closed());
    EXPECT_FALSE(client.IsConnected());
    // ENOTCONN after the client's own Close, as opposed to EPIPE when the server ended the
    // connection.
    EXPECT_EQ(client.SendData("after"), ENOTCONN);
    EXPECT_TRUE(WaitUntil([&] { return Events().EventsOf(pId).size() == 2; }));
}

TEST_F(ServerTrafficTest, ClientSeesTheEndWhenTheServerCloses)
{
    StartServer();
    CIpcTestClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    // Type 0x09 is unknown to the server, which makes it close the connection from its side.
    ASSERT_EQ(client.SendFrame(0x09, ""), 0);
    ASSERT_TRUE(WaitUntil([&] { return inbox.Closed(); }));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.SendData("after"), EPIPE);
}

}  // namespace
}  // namespace test
}  // namespace norva
