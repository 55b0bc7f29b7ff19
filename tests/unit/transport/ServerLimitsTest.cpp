// The server's limits over a real endpoint: reading paused while the core holds
// too many bytes or records of a connection or of its user and resumed as they
// come back, the outgoing budgets, the connection counts and rate and the HELLO
// name cap, each counted in the metrics library.
#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

bool WaitForCounter(const std::string& strName, uint64_t nAtLeast)
{
    return WaitUntil([&] { return ExceptionCount(strName) >= nAtLeast; });
}

int SendChunk(void* pConnId, const std::string& strChunk)
{
    return SendAndLastError(pConnId, strChunk.data(), static_cast<int>(strChunk.size()));
}

std::vector<std::string> DataOf(const std::vector<ServerEvent>& vecEvent)
{
    std::vector<std::string> vecData;
    for (const ServerEvent& event : vecEvent) {
        if (event.kind == ServerEvent::Data) {
            vecData.push_back(event.strBytes);
        }
    }
    return vecData;
}

class ServerLimitsTest : public ServerTest {
protected:
    size_t DataCount(void* pId) const { return DataOf(CServerEvents::Instance().EventsOf(pId)).size(); }
};

std::string Payload(int i, size_t nSize)
{
    std::string strPayload = std::to_string(i) + ":";
    strPayload.resize(nSize, 'p');
    return strPayload;
}

// The sender is slowed, not cut off: what it sent while paused arrives whole and
// in order once the core gives bytes back.
TEST_F(ServerLimitsTest, StopsReadingAConnectionWhileTheCoreHoldsTooManyOfItsBytes)
{
    SetEnv("NORVA_IPC_MAX_INCOMING", "1000");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "flood", inbox);
    std::vector<std::string> vecSent;
    for (int i = 0; i < 2; ++i) {
        vecSent.push_back(Payload(i, 600));
        ASSERT_EQ(client.SendData(vecSent.back()), 0);
        ASSERT_TRUE(WaitUntil([&] { return DataCount(pId) == vecSent.size(); }));
    }
    ASSERT_TRUE(WaitForCounter("ipc_read_paused", 1));
    EXPECT_TRUE(Log().Contains("over NORVA_IPC_MAX_INCOMING"));
    for (int i = 2; i < 40; ++i) {
        vecSent.push_back(Payload(i, 600));
        ASSERT_EQ(client.SendData(vecSent.back()), 0);
    }
    EXPECT_EQ(DataCount(pId), 2u);
    ASSERT_TRUE(WaitUntil([&] {
        GiveBackData();
        return DataCount(pId) == vecSent.size();
    }));
    EXPECT_EQ(DataOf(Events().EventsOf(pId)), vecSent);
    EXPECT_GT(ExceptionCount("ipc_read_paused"), 1u);
    EXPECT_EQ(ExceptionCount("ipc_read_paused_user"), 0u);
}

// Opening more connections does not multiply a user's quota: once their sum is
// over it, each of them stops after its read.
TEST_F(ServerLimitsTest, StopsEveryConnectionOfAUserOverItsSum)
{
    SetEnv("NORVA_IPC_MAX_INCOMING_PER_USER", "1000");
    StartServer();
    CTransportClient first;
    CTransportClient second;
    CClientInbox inbox;
    void* pFirst = ConnectClient(first, "first", inbox);
    void* pSecond = ConnectClient(second, "second", inbox);
    ASSERT_EQ(first.SendData(std::string(1200, 'a')), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 1));
    ASSERT_EQ(second.SendData("b1"), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 2));
    ASSERT_EQ(second.SendData("b2"), 0);
    ASSERT_EQ(first.SendData("a2"), 0);
    EXPECT_EQ(DataCount(pSecond), 1u);
    IpcServerReleaseData(pFirst, 1200);
    ASSERT_TRUE(WaitUntil([&] { return DataCount(pSecond) == 2 && DataCount(pFirst) == 2; }));
    EXPECT_EQ(DataOf(Events().EventsOf(pSecond)), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_TRUE(Log().Contains("over NORVA_IPC_MAX_INCOMING_PER_USER"));
    EXPECT_EQ(ExceptionCount("ipc_read_paused"), 0u);
}

struct RecordShareCase {
    const char* pszName;
    const char* pszSetting;
    const char* pszCounter;
};

class RecordShareTest : public ServerLimitsTest, public ::testing::WithParamInterface<RecordShareCase> {};

// Tiny frames stop at the share of records, far within the byte limits: the
// rest of the read waits, and arrives whole and in order once records come back.
TEST_P(RecordShareTest, StopsAFloodOfSmallFramesAtItsShareOfRecords)
{
    SetEnv(GetParam().pszSetting, "5");
    StartServer();
    CIpcTestClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "flood", inbox);
    std::vector<std::string> vecSent;
    std::string strBurst;
    for (int i = 0; i < 50; ++i) {
        vecSent.push_back("m" + std::to_string(i));
        strBurst += ksu::EncodeFrame(ksu::IPC_FRAME_DATA, vecSent.back().data(), vecSent.back().size());
    }
    ASSERT_EQ(client.SendBytes(strBurst), 0);
    ASSERT_TRUE(WaitForCounter(GetParam().pszCounter, 1));
    EXPECT_EQ(DataCount(pId), 5u);
    EXPECT_TRUE(Log().Contains(GetParam().pszSetting));
    ASSERT_TRUE(WaitUntil([&] {
        GiveBackData();
        return DataCount(pId) == vecSent.size();
    }));
    EXPECT_EQ(DataOf(Events().EventsOf(pId)), vecSent);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, RecordShareTest,
    ::testing::Values(RecordShareCase{"OfTheConnection", "NORVA_IPC_MAX_INCOMING_RECORDS", "ipc_read_paused"},
                      RecordShareCase{"OfTheUser", "NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", "ipc_read_paused_user"}),
    [](const ::testing::TestParamInfo<RecordShareCase>& info) { return std::string(info.param.pszName); });

// The part of a frame that has come counts to the user at once: the user's
// other connection stops, and the holder may finish its frame once nothing
// else of the user's is held.
TEST_F(ServerLimitsTest, PartsOfFramesCountAgainstTheUsersBytes)
{
    SetEnv("NORVA_IPC_MAX_INCOMING_PER_USER", "1000");
    StartServer();
    CIpcTestClient holder;
    CTransportClient other;
    CClientInbox inbox;
    void* pHolder = ConnectClient(holder, "holder", inbox);
    void* pOther = ConnectClient(other, "other", inbox);
    ASSERT_EQ(other.SendData("o1"), 0);
    ASSERT_TRUE(WaitUntil([&] { return DataCount(pOther) == 1; }));
    const std::string strPayload(3000, 'h');
    const std::string strFrame = ksu::EncodeFrame(ksu::IPC_FRAME_DATA, strPayload.data(), strPayload.size());
    ASSERT_EQ(holder.SendBytes(strFrame.substr(0, 2000)), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 1));
    ASSERT_EQ(other.SendData("o2"), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 2));
    ASSERT_EQ(other.SendData("o3"), 0);
    EXPECT_EQ(DataCount(pOther), 2u);
    GiveBackData();
    ASSERT_EQ(holder.SendBytes(strFrame.substr(2000)), 0);
    ASSERT_TRUE(WaitUntil([&] {
        GiveBackData();
        return DataCount(pOther) == 3 && DataCount(pHolder) == 1;
    }));
    EXPECT_EQ(DataOf(Events().EventsOf(pOther)), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_EQ(DataOf(Events().EventsOf(pHolder)), std::vector<std::string>{strPayload});
}

struct HeldCase {
    const char* pszName;
    bool bRestart;  // else the peer closes
};

class HeldBytesTest : public ServerLimitsTest, public ::testing::WithParamInterface<HeldCase> {};

// The core may give back bytes of a connection that has closed since, even of a
// server shut down and listening again; until it does they count to the user.
TEST_P(HeldBytesTest, BytesHeldPastTheCloseCountToTheUserUntilGivenBack)
{
    SetEnv("NORVA_IPC_MAX_INCOMING_PER_USER", "1000");
    StartServer();
    void* pGone = nullptr;
    {
        CTransportClient client;
        CClientInbox inbox;
        pGone = ConnectClient(client, "gone", inbox);
        ASSERT_EQ(client.SendData(std::string(900, 'g')), 0);
        ASSERT_TRUE(WaitUntil([&] { return DataCount(pGone) == 1; }));
        if (GetParam().bRestart) {
            IpcShutdownServer();
            StartServer();
        }
    }
    if (!GetParam().bRestart) {
        ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pGone).size() == 3; }));
    }
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "next", inbox);
    ASSERT_NE(pId, pGone);
    ASSERT_EQ(client.SendData(std::string(200, 'n')), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 1));
    ASSERT_EQ(client.SendData("after"), 0);
    EXPECT_EQ(DataCount(pId), 1u);
    GiveBackData();
    ASSERT_TRUE(WaitUntil([&] { return DataCount(pId) == 2; }));
    // Given back once; a second time changes nothing, so the user's sum passes
    // the limit again at the same byte.
    IpcServerReleaseData(pGone, 900);
    ASSERT_EQ(client.SendData(std::string(990, 'm')), 0);
    ASSERT_TRUE(WaitUntil([&] { return DataCount(pId) == 3; }));
    ASSERT_EQ(client.SendData(std::string(10, 'o')), 0);
    ASSERT_TRUE(WaitForCounter("ipc_read_paused_user", 2));
}

INSTANTIATE_TEST_SUITE_P(Closes, HeldBytesTest,
                         ::testing::Values(HeldCase{"ByThePeer", false}, HeldCase{"ByAShutdownAndRestart", true}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             return std::string(info.param.pszName);
                         });

// A stalled reader fills its queue until a budget refuses it; a reader that
// keeps up goes on receiving; what the stalled one takes later frees the total.
TEST_F(ServerLimitsTest, TheOutgoingTotalRefusesOnlyConnectionsOverTheirShare)
{
    constexpr size_t kShare = 1024 * 1024;
    SetEnv("NORVA_IPC_MAX_OUTGOING", std::to_string(8 * kShare));
    SetEnv("NORVA_IPC_MAX_OUTGOING_TOTAL", std::to_string(3 * kShare / 2));
    StartServer();
    CIpcTestClient first;
    CIpcTestClient second;
    CTransportClient reader;
    CClientInbox firstInbox;
    CClientInbox secondInbox;
    CClientInbox readerInbox;
    void* pFirst = ConnectClient(first, "first", firstInbox);
    void* pSecond = ConnectClient(second, "second", secondInbox);
    void* pReader = ConnectClient(reader, "reader", readerInbox);
    first.PauseReading(true);
    second.PauseReading(true);
    const std::string strChunk(64 * 1024, 'c');
    // Each stalled reader is refused once the total is over and the next frame
    // would take it past its share; the bound is far past what the socket buffers take.
    int nFirst = 0;
    int nError = 0;
    while (nFirst < 1000 && (nError = SendChunk(pFirst, strChunk)) == 0) {
        ++nFirst;
    }
    EXPECT_EQ(nError, kSendError.nNoBuffers);
    int nSecond = 0;
    while (nSecond < 1000 && (nError = SendChunk(pSecond, strChunk)) == 0) {
        ++nSecond;
    }
    EXPECT_EQ(nError, kSendError.nNoBuffers);
    // Refused only when the next frame would pass the share: where the system takes
    // nothing of a stalled reader's bytes (a pipe), that is one frame short of it.
    EXPECT_GE(static_cast<size_t>(nSecond + 1) * strChunk.size(), kShare);
    EXPECT_EQ(ExceptionCount("ipc_outgoing_total_refused"), 2u);
    EXPECT_EQ(ExceptionCount("ipc_outgoing_refused"), 0u);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(SendChunk(pReader, strChunk), 0) << i;
        ASSERT_TRUE(WaitUntil([&] { return readerInbox.Count() == static_cast<size_t>(i) + 1; }));
    }
    first.PauseReading(false);
    ASSERT_TRUE(WaitUntil([&] { return firstInbox.Count() == static_cast<size_t>(nFirst); }));
    EXPECT_EQ(SendChunk(pSecond, strChunk), 0);
    second.PauseReading(false);
    EXPECT_TRUE(WaitUntil([&] { return secondInbox.Count() == static_cast<size_t>(nSecond) + 1; }));
}

struct CountCase {
    const char* pszName;
    const char* pszSetting;
    const char* pszCounter;
};

class ConnectionCountTest : public ServerLimitsTest, public ::testing::WithParamInterface<CountCase> {};

// Past the count the new connection is closed at once, before any callback; a
// connection that leaves makes room again.
TEST_P(ConnectionCountTest, ClosesTheNewConnectionPastTheCount)
{
    SetEnv(GetParam().pszSetting, "2");
    StartServer();
    CClientInbox inbox;
    CTransportClient first;
    CTransportClient second;
    ConnectClient(first, "first", inbox);
    void* pSecond = ConnectClient(second, "second", inbox);
    CTransportClient third;
    EXPECT_NE(third.Connect(ksu::kIpcEndpointName, "third", kConnectTimeoutMs, inbox.MessageCallback()), 0);
    EXPECT_TRUE(WaitForCounter(GetParam().pszCounter, 1));
    EXPECT_TRUE(Log().Contains(std::string("the most ") + GetParam().pszSetting + " allows"));
    EXPECT_EQ(Events().IdOf("third"), nullptr);
    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pSecond).size() == 2; }));
    CTransportClient fourth;
    ConnectClient(fourth, "fourth", inbox);
    EXPECT_EQ(ExceptionCount(GetParam().pszCounter), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ConnectionCountTest,
    ::testing::Values(CountCase{"Total", "NORVA_IPC_MAX_CONNECTIONS", "ipc_connections_refused"},
                      CountCase{"PerUser", "NORVA_IPC_MAX_PER_USER", "ipc_user_connections_refused"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.pszName); });

// A user that opens connections faster than the rate is refused at accept,
// before HELLO: no callback, so no notice of its leaving either.
TEST_F(ServerLimitsTest, ClosesNewConnectionsOfAUserPastItsRateBeforeHello)
{
    SetEnv("NORVA_IPC_MAX_CONNECT_RATE", "2");
    StartServer();
    CClientInbox inbox;
    std::vector<std::unique_ptr<CTransportClient>> vecClient;
    size_t nRefused = 0;
    for (int i = 0; i < 12; ++i) {
        vecClient.push_back(std::make_unique<CTransportClient>());
        if (vecClient.back()->Connect(ksu::kIpcEndpointName, "c" + std::to_string(i), kConnectTimeoutMs,
                                      inbox.MessageCallback()) != 0) {
            ++nRefused;
        }
    }
    EXPECT_GT(nRefused, 0u);
    EXPECT_TRUE(WaitForCounter("ipc_user_connect_rate_refused", nRefused));
    EXPECT_TRUE(Log().Contains("NORVA_IPC_MAX_CONNECT_RATE"));
    size_t nConnects = 0;
    for (const ServerEvent& event : Events().Events()) {
        nConnects += event.kind == ServerEvent::Connect ? 1 : 0;
    }
    EXPECT_EQ(nConnects, 12 - nRefused);
    // The rate fills up again with time.
    CTransportClient late;
    EXPECT_TRUE(WaitUntil(
        [&] { return late.Connect(ksu::kIpcEndpointName, "late", kConnectTimeoutMs, inbox.MessageCallback()) == 0; }));
}

// Silent connections cannot keep out a client that says HELLO at once.
TEST_F(ServerLimitsTest, ClosesTheOldestConnectionWithoutHelloToMakeRoom)
{
    SetEnv("NORVA_IPC_MAX_PENDING", "2");
    StartServer();
    CClientInbox silentInbox[3];
    CIpcTestClient silent[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(silent[i].ConnectWithoutHello(ksu::kIpcEndpointName, silentInbox[i].CloseCallback()), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return silentInbox[0].Closed(); }));
    ASSERT_TRUE(WaitForCounter("ipc_pending_closed", 1));
    EXPECT_TRUE(Log().Contains("NORVA_IPC_MAX_PENDING"));
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "prompt", inbox);
    ASSERT_TRUE(WaitUntil([&] { return silentInbox[1].Closed(); }));
    EXPECT_FALSE(silentInbox[2].Closed());
    ASSERT_EQ(IpsServerSendData(pId, "hi", 2), 0);
    EXPECT_TRUE(WaitUntil([&] { return inbox.Count() == 1; }));
    EXPECT_EQ(ExceptionCount("ipc_pending_closed"), 2u);
}

TEST_F(ServerLimitsTest, AHelloNameOverTheCapIsAProtocolError)
{
    SetEnv("NORVA_IPC_MAX_NAME", "8");
    StartServer();
    CClientInbox inbox;
    CTransportClient longName;
    EXPECT_NE(longName.Connect(ksu::kIpcEndpointName, "ninechars", kConnectTimeoutMs, inbox.MessageCallback()), 0);
    EXPECT_TRUE(WaitForCounter("ipc_name_too_long", 1));
    EXPECT_TRUE(Log().Contains("HELLO name over the cap"));
    EXPECT_EQ(Events().Count(), 0u);
    CTransportClient atTheCap;
    ConnectClient(atTheCap, "eightchr", inbox);
}

TEST_F(ServerLimitsTest, AFrameOverTheCapIsCounted)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "16");
    StartServer();
    CClientInbox inbox;
    CIpcTestClient client;
    void* pId = ConnectClient(client, "big", inbox);
    const std::string strPayload(17, 'b');
    ASSERT_EQ(client.SendBytes(ksu::EncodeFrame(ksu::IPC_FRAME_DATA, strPayload.data(), strPayload.size())), 0);
    EXPECT_TRUE(WaitForCounter("ipc_frame_too_large", 1));
    EXPECT_TRUE(WaitUntil([&] { return Events().EventsOf(pId).size() == 2; }));
}

}  // namespace
}  // namespace test
}  // namespace norva
