// The client against a socket file that no server listens on.
#include "ksuIpc/Wire.h"
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace norva {
namespace test {
namespace {

using ksu::CIpcClient;

class ClientPosixTest : public ServerTest {};

TEST_F(ClientPosixTest, IsRefusedWhereNoServerListens)
{
    ::close(BindUnixSocket(SocketPath()));
    CIpcClient client;
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "alone", 1000, nullptr), ECONNREFUSED);
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace test
}  // namespace norva
