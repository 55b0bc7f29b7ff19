// Peers of another user: refused at accept unless listed. Needs root, to connect
// from a child process under another effective uid.
#include "FrameCodec.h"
#include "IpcEndpoint.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace transport_test {
namespace {

constexpr uid_t kOtherUid = 12345;
constexpr int kClosedWithoutWelcome = 0;
constexpr int kWelcomed = 2;

class PeerCredentialTest : public ServerTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        ServerTest::SetUp();
    }

    // Connects from a child whose effective uid is kOtherUid (its file-system uid
    // stays root, so it may reach the private socket) and says HELLO. The child's
    // exit code tells what came back. Only system calls run after the fork.
    int ConnectAsOtherUser() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", SocketPath().c_str());
        const std::string strHello = ksu::EncodeFrame(ksu::IPC_FRAME_HELLO, "intruder", 8);
        const pid_t nPid = ::fork();
        if (nPid == 0) {
            if (::seteuid(kOtherUid) != 0) {
                ::_exit(10);
            }
            ::setfsuid(0);
            const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                ::_exit(11);
            }
            // The server may have closed already: that is the refusal, not a failure.
            if (::send(nFd, strHello.data(), strHello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strHello.size())) {
                ::_exit(errno == EPIPE || errno == ECONNRESET ? kClosedWithoutWelcome : 12);
            }
            unsigned char buffer[64];
            const ssize_t nRead = ::read(nFd, buffer, sizeof(buffer));
            if (nRead == 0 || (nRead < 0 && errno == ECONNRESET)) {
                ::_exit(kClosedWithoutWelcome);
            }
            ::_exit(nRead >= 5 && buffer[4] == ksu::IPC_FRAME_WELCOME ? kWelcomed : 13);
        }
        int nStatus = 0;
        ::waitpid(nPid, &nStatus, 0);
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }
};

TEST_F(PeerCredentialTest, ClosesAPeerOfAnotherUserWithoutCallback) {
    StartServer();
    EXPECT_EQ(ConnectAsOtherUser(), kClosedWithoutWelcome);
    EXPECT_TRUE(WaitFor([&] { return Log().Contains("refused a peer with uid 12345"); }));
    EXPECT_EQ(Events().Count(), 0u);
}

TEST_F(PeerCredentialTest, AdmitsAListedUser) {
    SetEnv("NORVA_IPC_ALLOW_UIDS", "777," + std::to_string(kOtherUid));
    StartServer();
    EXPECT_EQ(ConnectAsOtherUser(), kWelcomed);
    EXPECT_TRUE(WaitFor([&] { return Events().IdOf("intruder") != nullptr; }));
}

}  // namespace
}  // namespace transport_test
