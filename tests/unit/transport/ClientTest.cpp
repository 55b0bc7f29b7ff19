// The client against endpoints that are not a working server.
#include "IpcEndpoint.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace norva {
namespace test {
namespace {

using ksu::CIpcClient;

class ClientTest : public ServerTest {};

TEST_F(ClientTest, FindsNoServer)
{
    CIpcClient client;
    EXPECT_EQ(client.Connect(norva::kIpcEndpointName, "alone", 1000, nullptr), ENOENT);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ClientTest, TimesOutWithoutWelcome)
{
    const CSilentEndpoint endpoint;
    CIpcClient client;
    EXPECT_EQ(client.Connect(norva::kIpcEndpointName, "waiting", 100, nullptr), ETIMEDOUT);
    EXPECT_FALSE(client.IsConnected());
}

// A sender blocked on a peer that does not read must not keep Close waiting.
TEST_F(ClientTest, CloseReleasesASenderBlockedOnAPeerThatDoesNotRead)
{
    const CSilentEndpoint endpoint;
    CIpcClient client;
    ASSERT_EQ(client.ConnectWithoutHello(norva::kIpcEndpointName), 0);
    std::atomic<int> nSent{0};
    std::atomic<int> nError{0};
    std::thread sender([&] {
        const std::string strChunk(1024, 'x');
        int nRc = 0;
        while ((nRc = client.SendBytes(strChunk)) == 0) {
            ++nSent;
        }
        nError = nRc;
    });
    ASSERT_TRUE(WaitUntil([&] { return nSent > 0; }));
    client.Close();
    sender.join();
    EXPECT_NE(nError, 0);
}

}  // namespace
}  // namespace test
}  // namespace norva
