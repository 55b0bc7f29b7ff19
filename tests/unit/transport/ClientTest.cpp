// The client against endpoints that are not a working server.
#include "ClientStream.h"
#include "norvaProtocol/FrameCodec.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"
#include "norvaProtocol/Wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// Only the gather test calls StartServer; the others count on finding no server or put a
// CSilentEndpoint in its place.
class ClientTest : public ServerTest {};

TEST_F(ClientTest, FindsNoServer)
{
    CTransportClient client;
    // ENOENT tells a missing endpoint apart from one that exists but does not answer, which gives
    // ETIMEDOUT in the next test.
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "alone", 1000, nullptr), ENOENT);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ClientTest, TimesOutWithoutWelcome)
{
    const CSilentEndpoint endpoint;
    CTransportClient client;
    // The endpoint exists, but no welcome arrives within the 100 ms, so the attempt fails as a
    // whole and leaves the client disconnected.
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "waiting", 100, nullptr), ETIMEDOUT);
    EXPECT_FALSE(client.IsConnected());
}

// A sender blocked on a peer that does not read must not keep Close waiting.
TEST_F(ClientTest, CloseReleasesASenderBlockedOnAPeerThatDoesNotRead)
{
    const CSilentEndpoint endpoint;
    CIpcTestClient client;
    ASSERT_EQ(client.ConnectWithoutHello(ksu::kIpcEndpointName), 0);
    std::atomic<int> nSent{0};
    std::atomic<int> nError{0};
    std::thread sender([&] {
        const std::string strChunk(1024, 'x');
        int nRc = 0;
        // The loop ends only when a send fails. Close has to bring that about, or the join below
        // would never return.
        while ((nRc = client.SendBytes(strChunk)) == 0) {
            ++nSent;
        }
        nError = nRc;
    });
    // Makes sure that the sender is at work before the client is closed under it.
    ASSERT_TRUE(WaitUntil([&] { return nSent > 0; }));
    client.Close();
    sender.join();
    // The exact error is left open, as the close may catch a send that is blocked or come just
    // before the next one.
    EXPECT_NE(nError, 0);
}

// A peer that stops reading holds a send no longer than the send timeout.
TEST_F(ClientTest, ASendToAPeerThatDoesNotReadTimesOut)
{
    constexpr int kSendTimeoutMs = 50;
    const CSilentEndpoint endpoint;
    CIpcTestClient client;
    client.SetSendTimeout(kSendTimeoutMs);
    ASSERT_EQ(client.ConnectWithoutHello(ksu::kIpcEndpointName), 0);
    // Sends succeed while the buffers between the two ends have room. Large chunks fill them
    // quickly, and the first send that then waits past 50 ms ends the loop.
    const std::string strChunk(64 * 1024, 'x');
    int nError = 0;
    while ((nError = client.SendFrame(ksu::IPC_FRAME_DATA, strChunk)) == 0) {
    }
    EXPECT_EQ(nError, ETIMEDOUT);
}

// More slices than one system call takes: every byte arrives, in order.
TEST_F(ClientTest, WritesEverySliceOfALongGather)
{
    StartServer();
    const std::unique_ptr<ksu::IClientStream> pStream = ksu::CreateClientStream();
    ASSERT_EQ(pStream->Connect(SocketPath(), kConnectTimeoutMs), 0);
    // The bare stream sends no hello by itself, so the frame goes in as the first slice; it leads
    // to the Connect event ahead of the Data event.
    const std::string strHello = ksu::EncodeFrame(ksu::IPC_FRAME_HELLO, "gather", 6);
    std::string strPayload;
    // One byte per slice and 7 more than three full batches, so the write needs several system
    // calls and the last is only partly filled. The repeating alphabet shows a lost or swapped
    // slice.
    for (size_t i = 0; i < 3 * ksu::kMaxSendSlices + 7; ++i) {
        strPayload.push_back(static_cast<char>('a' + i % 26));
    }
    unsigned char header[ksu::kFrameHeaderSize];
    ksu::EncodeFrameHeader(ksu::IPC_FRAME_DATA, strPayload.size(), header);
    std::vector<ksu::SendSlice> vecSlice{{strHello.data(), strHello.size()},
                                         {reinterpret_cast<const char*>(header), sizeof(header)}};
    // The loop variable must be a reference: each slice keeps the address of a character inside
    // strPayload, and a copy would be gone after its turn.
    for (const char& c : strPayload) {
        vecSlice.push_back({&c, 1});
    }
    size_t nWritten = 0;
    ASSERT_EQ(pStream->WriteAll(vecSlice.data(), vecSlice.size(), 0, nWritten), 0);
    EXPECT_EQ(nWritten, strHello.size() + sizeof(header) + strPayload.size());
    // WriteAll returns once the bytes are handed over, which can be before the server has reported
    // them, so the test waits for both events.
    ASSERT_TRUE(WaitUntil([&] { return Events().Count() >= 2; }));
    const std::vector<ServerEvent> vecEvent = Events().Events();
    EXPECT_EQ(vecEvent[0].kind, ServerEvent::Connect);
    EXPECT_EQ(vecEvent[1].kind, ServerEvent::Data);
    EXPECT_EQ(vecEvent[1].strBytes, strPayload);
    pStream->Shutdown();
}

}  // namespace
}  // namespace test
}  // namespace norva
