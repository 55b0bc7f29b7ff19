// IpsServerSendData: refusals with their error codes, a slow reader, bursts,
// many senders at once, and senders racing a shutdown.
#include "norvaProtocol/Wire.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// Frame i of a burst: sizes from empty to past one socket write, bytes that tell
// where it belongs.
std::string BurstMessage(int i)
{
    std::string strMessage = std::to_string(i) + ":";
    strMessage.resize(strMessage.size() + static_cast<size_t>(i * 37 % 3001), static_cast<char>('a' + i % 26));
    return i % 50 == 0 ? std::string() : strMessage;
}

class ServerSendTest : public ServerTest {};

TEST_F(ServerSendTest, RefusesUnknownAndClosedConnections)
{
    StartServer();
    EXPECT_EQ(SendAndLastError(reinterpret_cast<void*>(uintptr_t{0x7fffffff}), "x", 1), kSendError.nNotConnected);
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "leaving", inbox);
    EXPECT_EQ(SendAndLastError(pId, "x", 1), 0);
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pId).size() == 2; }));
    EXPECT_EQ(SendAndLastError(pId, "x", 1), kSendError.nNotConnected);
}

TEST_F(ServerSendTest, RefusesSendsAfterShutdown)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "alpha", inbox);
    IpcShutdownServer();
    EXPECT_EQ(SendAndLastError(pId, "x", 1), kSendError.nNotConnected);
}

TEST_F(ServerSendTest, RefusesANegativeCountAndOneOverTheCap)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "1024");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "alpha", inbox);
    const std::string strBytes(1025, 'x');
    EXPECT_EQ(SendAndLastError(pId, strBytes.data(), -1), kSendError.nTooLarge);
    EXPECT_EQ(SendAndLastError(pId, strBytes.data(), 1025), kSendError.nTooLarge);
    EXPECT_EQ(SendAndLastError(pId, strBytes.data(), 1024), 0);
    EXPECT_EQ(SendAndLastError(pId, nullptr, 0), 0);
    EXPECT_EQ(SendAndLastError(pId, nullptr, 1), kSendError.nNoData);
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 2; }));
    EXPECT_EQ(inbox.Messages()[0], strBytes.substr(0, 1024));
    EXPECT_EQ(inbox.Messages()[1], "");
}

// A reader that stops reading keeps its connection; what passes the outgoing
// limit is refused, what was accepted arrives in order once it reads again.
TEST_F(ServerSendTest, RefusesWhatASlowReaderCannotTakeAndKeepsItsConnection)
{
    SetEnv("NORVA_IPC_MAX_OUTGOING", "65536");
    StartServer();
    CIpcTestClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "slow", inbox);
    client.PauseReading(true);
    const std::string strChunk(4096, 'c');
    int nAccepted = 0;
    int nError = 0;
    // The socket's buffers are finite, so the limit is reached long before the bound.
    while (nAccepted < 100000) {
        const std::string strMessage = std::to_string(nAccepted) + ":" + strChunk;
        nError = SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size()));
        if (nError != 0) {
            break;
        }
        ++nAccepted;
    }
    EXPECT_EQ(nError, kSendError.nNoBuffers);
    EXPECT_EQ(ExceptionCount("ipc_outgoing_refused"), 1u);
    EXPECT_EQ(ExceptionCount("ipc_outgoing_total_refused"), 0u);
    client.PauseReading(false);
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == static_cast<size_t>(nAccepted); }));
    const std::vector<std::string> vecMessage = inbox.Messages();
    for (int i = 0; i < nAccepted; ++i) {
        ASSERT_EQ(vecMessage[static_cast<size_t>(i)], std::to_string(i) + ":" + strChunk);
    }
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(SendAndLastError(pId, "again", 5), 0);
    EXPECT_TRUE(WaitUntil([&] { return inbox.Count() == static_cast<size_t>(nAccepted) + 1; }));
}

// Sent as fast as one thread can, the frames go partly straight from the sender
// and partly queued behind one another; none may be lost, cut or reordered.
TEST_F(ServerSendTest, ABurstArrivesWholeAndInOrder)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "burst", inbox);
    constexpr int kFrames = 5000;
    for (int i = 0; i < kFrames; ++i) {
        const std::string strMessage = BurstMessage(i);
        int nError = 0;
        while ((nError = SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size()))) ==
               kSendError.nNoBuffers) {
            std::this_thread::yield();
        }
        ASSERT_EQ(nError, 0) << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == kFrames; }));
    const std::vector<std::string> vecMessage = inbox.Messages();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(vecMessage[static_cast<size_t>(i)], BurstMessage(i)) << i;
    }
}

// One thread's batch to more connections than it writes itself: the rest go
// through the writers, and every receiver gets each frame in order.
TEST_F(ServerSendTest, ABatchToManyConnectionsReachesEveryOne)
{
    StartServer();
    constexpr size_t kClients = 64;
    constexpr int kRounds = 3;
    std::vector<std::unique_ptr<CTransportClient>> vecClient;
    std::vector<std::unique_ptr<CClientInbox>> vecInbox;
    std::vector<void*> vecId;
    for (size_t i = 0; i < kClients; ++i) {
        vecClient.push_back(std::make_unique<CTransportClient>());
        vecInbox.push_back(std::make_unique<CClientInbox>());
        vecId.push_back(ConnectClient(*vecClient.back(), "batch" + std::to_string(i), *vecInbox.back()));
    }
    const std::string strPayload(2000, 'b');
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const std::string strMessage = std::to_string(nRound) + strPayload;
        for (void* pId : vecId) {
            ASSERT_EQ(SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size())), 0);
        }
    }
    for (const std::unique_ptr<CClientInbox>& pInbox : vecInbox) {
        ASSERT_TRUE(WaitUntil([&] { return pInbox->Count() == kRounds; }));
        const std::vector<std::string> vecMessage = pInbox->Messages();
        for (int nRound = 0; nRound < kRounds; ++nRound) {
            EXPECT_EQ(vecMessage[static_cast<size_t>(nRound)], std::to_string(nRound) + strPayload);
        }
    }
}

// Batches to receivers that share writers, one of which stops reading: it fills
// its socket and waits for room, and the others, its writer's too, get every
// frame meanwhile; once it reads again it gets all it was sent, in order.
TEST_F(ServerSendTest, AStalledReceiverHoldsUpNoOtherReceiverOfABatch)
{
    StartServer();
    constexpr size_t kClients = 12;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<CIpcTestClient>> vecClient;
    std::vector<std::unique_ptr<CClientInbox>> vecInbox;
    std::vector<void*> vecId;
    for (size_t i = 0; i < kClients; ++i) {
        vecClient.push_back(std::make_unique<CIpcTestClient>());
        vecInbox.push_back(std::make_unique<CClientInbox>());
        vecId.push_back(ConnectClient(*vecClient.back(), "stall" + std::to_string(i), *vecInbox.back()));
    }
    vecClient.front()->PauseReading(true);
    // Past what a socket holds, so the stalled receiver's frames wait in the server.
    const std::string strPayload(4096, 's');
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const std::string strMessage = std::to_string(nRound) + ":" + strPayload;
        for (void* pId : vecId) {
            ASSERT_EQ(SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size())), 0);
        }
    }
    const auto ExpectAllInOrder = [&](const CClientInbox& inbox) {
        const std::vector<std::string> vecMessage = inbox.Messages();
        ASSERT_EQ(vecMessage.size(), static_cast<size_t>(kRounds));
        for (int nRound = 0; nRound < kRounds; ++nRound) {
            EXPECT_EQ(vecMessage[static_cast<size_t>(nRound)], std::to_string(nRound) + ":" + strPayload);
        }
    };
    for (size_t i = 1; i < kClients; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return vecInbox[i]->Count() == kRounds; })) << i;
        ExpectAllInOrder(*vecInbox[i]);
    }
    EXPECT_LT(vecInbox.front()->Count(), static_cast<size_t>(kRounds));
    vecClient.front()->PauseReading(false);
    ASSERT_TRUE(WaitUntil([&] { return vecInbox.front()->Count() == kRounds; }));
    ExpectAllInOrder(*vecInbox.front());
}

// Senders in the middle of their writes when the server shuts down: shutdown
// returns, and every send after it is refused as not connected.
TEST_F(ServerSendTest, SendersRacingAShutdownAreRefusedOnceItReturns)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "racing", inbox);
    constexpr int kThreads = 3;
    std::atomic<bool> bShutDown{false};
    std::vector<std::thread> vecThread;
    vecThread.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        vecThread.emplace_back([pId, &bShutDown] {
            const std::string strMessage(200, 'r');
            for (;;) {
                const bool bAfter = bShutDown;
                const int nError = SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size()));
                if (bAfter) {
                    EXPECT_EQ(nError, kSendError.nNotConnected);
                    return;
                }
                EXPECT_TRUE(nError == 0 || nError == kSendError.nNoBuffers || nError == kSendError.nNotConnected)
                    << nError;
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() > 1000; }));
    IpcShutdownServer();
    bShutDown = true;
    for (std::thread& thread : vecThread) {
        thread.join();
    }
    EXPECT_TRUE(WaitUntil([&] { return inbox.Closed(); }));
}

TEST_F(ServerSendTest, ManySendersAtOnceKeepEachSendersOrder)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "busy", inbox);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> vecThread;
    vecThread.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        vecThread.emplace_back([pId, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string strMessage = std::to_string(t) + ":" + std::to_string(i) + std::string(i % 97, 'p');
                EXPECT_EQ(SendAndLastError(pId, strMessage.data(), static_cast<int>(strMessage.size())), 0);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(client.SendData("in " + std::to_string(i)), 0);
    }
    for (std::thread& thread : vecThread) {
        thread.join();
    }
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == kThreads * kPerThread && Events().Count() == 201; }));
    std::vector<int> vecNext(kThreads, 0);
    for (const std::string& strMessage : inbox.Messages()) {
        const size_t nColon = strMessage.find(':');
        const int t = std::stoi(strMessage.substr(0, nColon));
        const int i = std::stoi(strMessage.substr(nColon + 1));
        EXPECT_EQ(i, vecNext[static_cast<size_t>(t)]++);
        EXPECT_EQ(strMessage.size(), nColon + 1 + std::to_string(i).size() + static_cast<size_t>(i % 97));
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
