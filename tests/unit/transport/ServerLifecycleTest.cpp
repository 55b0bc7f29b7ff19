// Init, listen and shutdown: what each takes, refuses and leaves behind.
#include "norvaProtocol/Wire.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

class ServerLifecycleTest : public ServerTest {};

TEST_F(ServerLifecycleTest, InitWhileListeningIsRefusedAndChangesNothing)
{
    StartServer("first");
    // The welcome carries the string given at init, so a client that still reads "first" shows
    // that the refused record replaced nothing.
    EXPECT_NE(InitServer("second"), 0);
    EXPECT_NE(IpcServerListen(ksu::kIpcEndpointName), 0);
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    EXPECT_EQ(client.Welcome(), "first");
}

TEST_F(ServerLifecycleTest, InitRefusesARecordOfAnotherSize)
{
    // A size one byte short is enough to be refused.
    EXPECT_NE(InitServerWithSize(sizeof(IpcServerInitParam) - 1), 0);
    EXPECT_NE(IpcInitServer(nullptr), 0);
}

TEST_F(ServerLifecycleTest, ListenRefusesANameThatIsAPath)
{
    // Listen also fails without an init, so this one must succeed for EINVAL to be about the name.
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen("../escape"), EINVAL);
    EXPECT_EQ(IpcServerListen(""), EINVAL);
    EXPECT_EQ(IpcServerListen(nullptr), EINVAL);
}

TEST_F(ServerLifecycleTest, ListenNeedsAnInitAfterFree)
{
    StartServer();
    // Freeing drops the record given at init, so listening alone no longer works; StartServer
    // brings a new one.
    IpcFreeServer();
    EXPECT_NE(IpcServerListen(ksu::kIpcEndpointName), 0);
    StartServer("again");
}

TEST_F(ServerLifecycleTest, RestartsWithANewRecordAfterShutdown)
{
    StartServer("first");
    IpcShutdownServer();
    StartServer("second");
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    EXPECT_EQ(client.Welcome(), "second");
}

TEST_F(ServerLifecycleTest, LogsTheLowQpsFlagAtStart)
{
    StartServer(kVersion, true);
    EXPECT_TRUE(Log().Contains("low-QPS mode on"));
    IpcShutdownServer();
    // Forgets the first run's lines, so what is found next comes from the second start.
    Log().Reset();
    StartServer(kVersion, false);
    EXPECT_TRUE(Log().Contains("low-QPS mode off"));
}

// After shutdown returns no callback runs, the connections it closed get no
// disconnect callback, and the endpoint is gone.
TEST_F(ServerLifecycleTest, ShutdownEndsEveryCallbackAndRemovesTheSocket)
{
    StartServer();
    CTransportClient quiet;
    CClientInbox quietInbox;
    ConnectClient(quiet, "quiet", quietInbox);
    CTransportClient flooder;
    CClientInbox flooderInbox;
    ConnectClient(flooder, "flooder", flooderInbox);
    std::atomic<bool> bStop{false};
    std::thread flood([&] {
        // Ends when a send fails, as it may once the server has closed the connection, or at
        // bStop.
        while (!bStop && flooder.SendData("flood") == 0) {
        }
    });
    // Waits until callbacks are plainly flowing, so that shutdown has to stop them in mid-flood.
    ASSERT_TRUE(WaitUntil([&] { return Events().Count() > 100; }));
    IpcShutdownServer();
    // Taken right after shutdown returns. Waiting for both clients to see the close and for the
    // flood to end gives a late callback time to raise the count compared below.
    const size_t nEvents = Events().Count();
    ASSERT_TRUE(WaitUntil([&] { return quietInbox.Closed() && flooderInbox.Closed(); }));
    bStop = true;
    flood.join();
    EXPECT_EQ(Events().Count(), nEvents);
    for (const ServerEvent& event : Events().Events()) {
        EXPECT_NE(event.kind, ServerEvent::Disconnect);
    }
    EXPECT_FALSE(EndpointExists());
}

TEST_F(ServerLifecycleTest, ShutdownAndFreeWithoutAServerDoNothing)
{
    IpcShutdownServer();
    IpcFreeServer();
    // A start after the two idle calls shows that they left nothing behind that blocks it.
    StartServer();
}

}  // namespace
}  // namespace test
}  // namespace norva
