// The client against a pipe whose every instance is taken.
#include "norvaProtocol/Wire.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

class ClientWin32Test : public ServerTest {};

TEST_F(ClientWin32Test, TimesOutOnABusyPipe)
{
    const CSilentEndpoint endpoint;
    CIpcTestClient first;
    ASSERT_EQ(first.ConnectWithoutHello(ksu::kIpcEndpointName), 0);
    CTransportClient second;
    EXPECT_EQ(second.Connect(ksu::kIpcEndpointName, "second", 100, nullptr), ETIMEDOUT);
    EXPECT_FALSE(second.IsConnected());
}

}  // namespace
}  // namespace test
}  // namespace norva
