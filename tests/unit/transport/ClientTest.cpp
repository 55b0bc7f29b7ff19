// The client against endpoints that are not a working server.
#include "ksuIpc/Wire.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace transport_test {
namespace {

using ksu::CIpcClient;

class ClientTest : public ServerTest {};

TEST_F(ClientTest, FindsNoServer)
{
    CIpcClient client;
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "alone", 1000, nullptr), ENOENT);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ClientTest, TimesOutWithoutWelcome)
{
    const CSilentEndpoint endpoint;
    CIpcClient client;
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "waiting", 100, nullptr), ETIMEDOUT);
    EXPECT_FALSE(client.IsConnected());
}

// A sender blocked on a peer that does not read must not keep Close waiting.
TEST_F(ClientTest, CloseReleasesASenderBlockedOnAPeerThatDoesNotRead)
{
    const CSilentEndpoint endpoint;
    CIpcClient client;
    ASSERT_EQ(client.ConnectWithoutHello(ksu::kIpcEndpointName), 0);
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
    ASSERT_TRUE(WaitFor([&] { return nSent > 0; }));
    client.Close();
    sender.join();
    EXPECT_NE(nError, 0);
}

}  // namespace
}  // namespace transport_test
