// A server of another user: the client sends it nothing unless that user is
// listed. Needs root, to serve from a child process under another uid.
#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"
#include "IpcTestClient.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

constexpr uid_t kOtherUid = 12345;
constexpr const char* kForeignWelcome = "{\"version\":\"foreign\"}";
constexpr int kNothingReceived = 20;
constexpr int kReceived = 21;
constexpr int kSetupFailed = 22;
constexpr unsigned kChildLifeSeconds = 30;  // a child left waiting ends itself

// A server in a child process running as kOtherUid: it listens at the path,
// takes one connection, answers the first bytes with WELCOME and exits when the
// client hangs up, its exit code telling whether any bytes came. Only system
// calls run after the fork.
class CForeignServer {
public:
    explicit CForeignServer(const std::string& strPath)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", strPath.c_str());
        const std::string strWelcome =
            ksu::EncodeFrame(ksu::IPC_FRAME_WELCOME, kForeignWelcome, std::strlen(kForeignWelcome));
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::close(ready[0]);
            Serve(addr, strWelcome, ready[1]);
        }
        ::close(ready[1]);
        char cReady = 0;
        m_bReady = m_nPid > 0 && ::read(ready[0], &cReady, 1) == 1;
        ::close(ready[0]);
    }

    ~CForeignServer()
    {
        if (m_nPid > 0) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }

    CForeignServer(const CForeignServer&) = delete;
    CForeignServer& operator=(const CForeignServer&) = delete;

    bool Ready() const { return m_bReady; }

    // The child's exit code once it has ended; -1 when a signal ended it.
    int Wait()
    {
        int nStatus = 0;
        const pid_t nPid = m_nPid;
        m_nPid = -1;
        if (::waitpid(nPid, &nStatus, 0) != nPid) {
            return -1;
        }
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

private:
    [[noreturn]] static void Serve(const sockaddr_un& addr, const std::string& strWelcome, int nReadyFd)
    {
        ::alarm(kChildLifeSeconds);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) {
            ::_exit(kSetupFailed);
        }
        // The system records the listener's credentials at listen(): those of kOtherUid.
        const int nListenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (nListenFd < 0 || ::bind(nListenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(nListenFd, 1) != 0 || ::write(nReadyFd, "r", 1) != 1) {
            ::_exit(kSetupFailed);
        }
        const int nFd = ::accept(nListenFd, nullptr, nullptr);
        if (nFd < 0) {
            ::_exit(kSetupFailed);
        }
        bool bReceived = false;
        char buffer[256];
        while (::read(nFd, buffer, sizeof(buffer)) > 0) {
            if (!bReceived) {
                bReceived = true;
                if (::send(nFd, strWelcome.data(), strWelcome.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
        }
        ::_exit(bReceived ? kReceived : kNothingReceived);
    }

    pid_t m_nPid = -1;
    bool m_bReady = false;
};

struct ConnectCase {
    const char* pszName;
    bool bHello;
};

class ServerCredentialTest : public ServerTest, public ::testing::WithParamInterface<ConnectCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        ServerTest::SetUp();
        // The other user's server binds its socket in the runtime directory.
        ASSERT_EQ(::chown(m_pDir->Path().c_str(), kOtherUid, kOtherUid), 0);
    }

    int Connect(CIpcTestClient& client)
    {
        return GetParam().bHello ? client.Connect(ksu::kIpcEndpointName, "agent", kConnectTimeoutMs, nullptr)
                                 : client.ConnectWithoutHello(ksu::kIpcEndpointName);
    }
};

// Root admits root and its own user only: a server of uid 12345 could be anyone's.
TEST_P(ServerCredentialTest, RefusesAServerOfAnotherUserBeforeSendingAnything)
{
    CForeignServer server(SocketPath());
    ASSERT_TRUE(server.Ready());
    CIpcTestClient client;
    EXPECT_EQ(Connect(client), EACCES);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.SendData("{}"), ENOTCONN);
    EXPECT_TRUE(Log().Contains("refused the server with uid 12345"));
    client.Close();
    EXPECT_EQ(server.Wait(), kNothingReceived);
}

TEST_P(ServerCredentialTest, TalksToAServerOfAListedUser)
{
    SetEnv("NORVA_IPC_ALLOW_UIDS", "777," + std::to_string(kOtherUid));
    CForeignServer server(SocketPath());
    ASSERT_TRUE(server.Ready());
    CIpcTestClient client;
    ASSERT_EQ(Connect(client), 0);
    if (GetParam().bHello) {
        EXPECT_EQ(client.Welcome(), kForeignWelcome);
    } else {
        EXPECT_EQ(client.SendBytes("x"), 0);
    }
    client.Close();
    EXPECT_EQ(server.Wait(), kReceived);
}

INSTANTIATE_TEST_SUITE_P(Connects, ServerCredentialTest,
                         ::testing::Values(ConnectCase{"WithHello", true}, ConnectCase{"WithoutHello", false}),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace
}  // namespace test
}  // namespace norva
