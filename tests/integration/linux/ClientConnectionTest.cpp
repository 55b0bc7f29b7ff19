// The client library against hubs that misbehave in ways only a test can make
// them: one that takes the connection and never welcomes it, one that stops
// reading, one that is stopped (SIGSTOP) and answers nothing.
#include "HubFixture.h"
#include "Wait.h"

#include "norvaProtocol/Wire.h"
#include "norvaIpc/IpcClient.h"
#include "norvaIpc/client.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>
#include <string>
#include <thread>

namespace norva {
namespace test {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kLongConnectTimeoutMs = 30000;

// A listening Unix socket at the hub's address; connections wait in its backlog
// until Accept.
class CFakeHubSocket {
public:
    explicit CFakeHubSocket(const std::string& strPath)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, strPath.c_str(), sizeof(addr.sun_path) - 1);
        m_nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(strPath.c_str());
        m_bReady = m_nListen >= 0 && ::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                   ::listen(m_nListen, 8) == 0;
    }
    ~CFakeHubSocket()
    {
        for (const int nFd : {m_nConn, m_nListen}) {
            if (nFd >= 0) {
                ::close(nFd);
            }
        }
    }
    CFakeHubSocket(const CFakeHubSocket&) = delete;
    CFakeHubSocket& operator=(const CFakeHubSocket&) = delete;

    bool Ready() const { return m_bReady; }
    // A connection waits to be accepted.
    bool Pending() const
    {
        pollfd wait{m_nListen, POLLIN, 0};
        return ::poll(&wait, 1, 0) == 1;
    }
    // Accepts one connection, reads its HELLO and welcomes it as a hub before
    // PING and the registration answer did: the version text alone.
    bool AcceptAndWelcome()
    {
        m_nConn = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        char header[ksu::kFrameLengthSize];
        if (m_nConn < 0 || ::recv(m_nConn, header, sizeof(header), MSG_WAITALL) != sizeof(header)) {
            return false;
        }
        std::string strHello(ksu::ReadLe(header, sizeof(header)), '\0');
        if (::recv(m_nConn, &strHello[0], strHello.size(), MSG_WAITALL) != static_cast<ssize_t>(strHello.size())) {
            return false;
        }
        const std::string strVersion = "old hub";
        std::string strWelcome;
        ksu::AppendLe(strWelcome, strVersion.size() + 1, ksu::kFrameLengthSize);
        strWelcome += static_cast<char>(ksu::IPC_FRAME_WELCOME);
        strWelcome += strVersion;
        return ::send(m_nConn, strWelcome.data(), strWelcome.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(strWelcome.size());
    }
    // The client's next write fails (EPIPE) while its reader sees no end.
    void StopReading() const { ::shutdown(m_nConn, SHUT_RD); }

private:
    int m_nListen = -1;
    int m_nConn = -1;
    bool m_bReady = false;
};

class CStateRecorder {
public:
    CHubClient::StateCallback Callback()
    {
        return [this](ClientState eState, ClientReason eReason) {
            ++(eState == ClientState::Connected ? m_nConnected : m_nDisconnected);
            m_eLastReason = eReason;
        };
    }
    size_t Connections() const { return m_nConnected; }
    size_t Disconnections() const { return m_nDisconnected; }
    ClientReason LastReason() const { return m_eLastReason; }

private:
    std::atomic<size_t> m_nConnected{0};
    std::atomic<size_t> m_nDisconnected{0};
    std::atomic<ClientReason> m_eLastReason{ClientReason::None};
};

class CClientConnectionTest : public CHubTest {
protected:
    void TearDown() override
    {
        if (m_bHubStopped) {
            ::kill(m_pHub->Process().Pid(), SIGCONT);
        }
        CHubTest::TearDown();
    }

    std::string SocketPath() const { return m_endpoint.RuntimeDir() + "/" + ksu::kIpcEndpointName; }
    void StopHubProcess()
    {
        ASSERT_EQ(::kill(m_pHub->Process().Pid(), SIGSTOP), 0);
        m_bHubStopped = true;
    }
    void ContinueHubProcess()
    {
        ASSERT_EQ(::kill(m_pHub->Process().Pid(), SIGCONT), 0);
        m_bHubStopped = false;
    }

    bool m_bHubStopped = false;
};

// The reconnection waits for a welcome that never comes; Close does not wait with it.
TEST_F(CClientConnectionTest, CloseDuringAReconnectionsHandshakeReturnsAtOnce)
{
    StartHub();
    CStateRecorder states;
    CHubClient client("patient", {}, states.Callback());
    ASSERT_EQ(client.Connect(kLongConnectTimeoutMs), 0);
    ASSERT_EQ(m_pHub->Stop(), 0);
    ASSERT_TRUE(WaitUntil([&] { return states.Disconnections() == 1; }));
    const CFakeHubSocket silent(SocketPath());
    ASSERT_TRUE(silent.Ready());
    ASSERT_TRUE(WaitUntil([&] { return silent.Pending(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongConnectTimeoutMs / 3));
    EXPECT_EQ(states.Connections(), 1u);
}

TEST_F(CClientConnectionTest, AWriteErrorCountsAsALostConnection)
{
    ASSERT_EQ(::mkdir(m_endpoint.RuntimeDir().c_str(), 0700), 0);
    CFakeHubSocket hub(SocketPath());
    ASSERT_TRUE(hub.Ready());
    std::atomic<bool> bWelcomed{false};
    std::thread server([&] { bWelcomed = hub.AcceptAndWelcome(); });
    CStateRecorder states;
    CHubClient client("writer", {}, states.Callback());
    ClientOptions options;
    options.bReconnect = false;
    ASSERT_EQ(client.SetOptions(options), 0);
    const int nConnected = client.Connect(kConnectTimeoutMs);
    server.join();
    ASSERT_EQ(nConnected, 0);
    ASSERT_TRUE(bWelcomed);
    EXPECT_EQ(client.Register(false, {"t"}, {}), 0);  // an old hub: written is all it says
    hub.StopReading();
    EXPECT_EQ(client.Send("t", "x"), EPIPE);
    ASSERT_TRUE(WaitUntil([&] { return states.Disconnections() == 1; }));
    EXPECT_EQ(states.LastReason(), ClientReason::WriteError);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Send("t", "x"), ENOTCONN);
}

// A stopped hub takes no bytes: each send gives up after the send timeout.
TEST_F(CClientConnectionTest, SendsToAHubThatStoppedReadingAreBounded)
{
    StartHub();
    CStateRecorder states;
    CHubClient client("flooder", {}, states.Callback());
    ClientOptions options;
    options.nSendTimeoutMs = 100;
    options.nKeepaliveIntervalMs = 0;
    ASSERT_EQ(client.SetOptions(options), 0);
    ASSERT_EQ(client.Connect(kConnectTimeoutMs), 0);
    StopHubProcess();
    const std::string strData(256 * 1024, 'f');
    int nError = 0;
    for (int i = 0; i < 1000 && nError == 0; ++i) {
        nError = client.Send("t", strData);
    }
    EXPECT_EQ(nError, ETIMEDOUT);
    ContinueHubProcess();
}

TEST_F(CClientConnectionTest, AHubThatAnswersNoPingIsLeftAndFoundAgain)
{
    StartHub();
    CStateRecorder states;
    CHubClient client("pinger", {}, states.Callback());
    ClientOptions options;
    options.nKeepaliveIntervalMs = 50;
    options.nKeepaliveTimeoutMs = 100;
    ASSERT_EQ(client.SetOptions(options), 0);
    ASSERT_EQ(client.Connect(kConnectTimeoutMs), 0);
    ASSERT_TRUE(WaitUntil([&] { return states.Connections() == 1; }));
    StopHubProcess();
    ASSERT_TRUE(WaitUntil([&] { return states.Disconnections() == 1; }));
    EXPECT_EQ(states.LastReason(), ClientReason::KeepaliveTimeout);
    EXPECT_FALSE(client.IsConnected());
    ContinueHubProcess();
    ASSERT_TRUE(WaitUntil([&] { return states.Connections() == 2; }));
    EXPECT_TRUE(client.IsConnected());
}

// Drives a client without a thread as an event loop would, until the condition
// holds or the deadline passes.
bool RunLoopUntil(CHubClient& client, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pollfd wait{client.Descriptor(), static_cast<short>(client.Events()), 0};
        const int nTimeoutMs = client.TimeoutMs();
        ::poll(&wait, 1, nTimeoutMs < 0 || nTimeoutMs > 100 ? 100 : nTimeoutMs);
        EXPECT_EQ(client.Process(), 0);
    }
    return true;
}

// Without a thread: the callbacks run inside Process; a lost hub is reported
// there and found again by later calls, with the registrations.
TEST_F(CClientConnectionTest, WithoutAThreadProcessReadsReconnectsAndRegistersAgain)
{
    StartHub();
    CStateRecorder states;
    std::vector<std::string> vecPayload;
    CHubClient client(
        "looped", [&](const std::string& strPayload) { vecPayload.push_back(strPayload); }, states.Callback());
    EXPECT_EQ(client.Process(), ENOTCONN);
    ASSERT_EQ(client.ConnectWithoutThread(kConnectTimeoutMs), 0);
    EXPECT_EQ(client.Connect(kConnectTimeoutMs), EISCONN);
    EXPECT_EQ(client.TimeoutMs(), 0);
    EXPECT_EQ(client.Process(), 0);
    EXPECT_EQ(states.Connections(), 1u);
    ASSERT_EQ(client.Register(false, {"t"}, {}), 0);
    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(publisher.Send("t", "first"), 0);
    ASSERT_TRUE(RunLoopUntil(client, [&] { return vecPayload.size() == 1; }));

    ASSERT_EQ(m_pHub->Stop(), 0);
    ASSERT_TRUE(RunLoopUntil(client, [&] { return states.Disconnections() == 1; }));
    EXPECT_EQ(states.LastReason(), ClientReason::HubGone);
    EXPECT_EQ(client.Descriptor(), -1);
    EXPECT_GE(client.TimeoutMs(), 0);
    StartHub();
    ASSERT_TRUE(RunLoopUntil(client, [&] { return states.Connections() == 2; }));
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:looped Reg msg_type:t on WhiteList"));
    ASSERT_TRUE(WaitUntil([&] { return publisher.IsConnected(); }));
    ASSERT_EQ(publisher.Send("t", "second"), 0);
    ASSERT_TRUE(RunLoopUntil(client, [&] { return vecPayload.size() == 2; }));
    EXPECT_EQ(client.Close(), 0);
    EXPECT_EQ(client.Process(), ENOTCONN);
}

// The child shares the parent's socket but none of its threads: freeing the
// client there must neither wait for them nor end the parent's connection.
TEST_F(CClientConnectionTest, FreeingTheClientInAForkedChildLeavesTheParentAlone)
{
    StartHub();
    norva_client* pClient = norva_client_new("parent", nullptr, nullptr, nullptr);
    ASSERT_NE(pClient, nullptr);
    ASSERT_EQ(norva_client_connect(pClient, kConnectTimeoutMs), 0);
    const pid_t nChild = ::fork();
    if (nChild == 0) {
        norva_client_free(pClient);
        ::_exit(0);
    }
    ASSERT_GT(nChild, 0);
    int nStatus = -1;
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(nChild, &nStatus, WNOHANG) == nChild; }));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_EQ(norva_client_is_connected(pClient), 1);
    EXPECT_EQ(norva_client_send(pClient, "t", "x", 1), 0);
    EXPECT_EQ(m_pHub->LogCount("ClientDisConnectNotify : parent"), 0u);
    norva_client_free(pClient);
}

// Receive on the loop's thread reads while it waits.
TEST_F(CClientConnectionTest, WithoutAThreadReceiveReadsWhileItWaits)
{
    StartHub();
    CHubClient receiver("loop-receiver", {});
    ASSERT_EQ(receiver.ConnectWithoutThread(kConnectTimeoutMs), 0);
    ASSERT_EQ(receiver.Register(false, {"t"}, {}), 0);
    CHubClient publisher("pub", {});
    ASSERT_EQ(publisher.Connect(kConnectTimeoutMs), 0);
    ASSERT_EQ(publisher.Send("t", "waited for"), 0);
    std::string strPayload;
    ASSERT_EQ(receiver.Receive(strPayload, static_cast<int>(kDeadline.count())), 0);
    HubMessage message;
    ASSERT_TRUE(CHubClient::ReadMessage(strPayload, message));
    EXPECT_EQ(message.strData, "waited for");
}

}  // namespace
}  // namespace test
}  // namespace norva
