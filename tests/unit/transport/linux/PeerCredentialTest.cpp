// Peers of another user: refused at accept unless listed. Needs root, to connect
// from a child process under another effective uid.
#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace norva {
namespace test {
namespace {

constexpr uid_t kOtherUid = 12345;

class PeerCredentialTest : public ServerTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        ServerTest::SetUp();
    }

    int ConnectAsOtherUser()
    {
        return ConnectAsUser(kOtherUid, SocketPath(), ksu::EncodeFrame(ksu::IPC_FRAME_HELLO, "intruder", 8));
    }
};

TEST_F(PeerCredentialTest, ClosesAPeerOfAnotherUserWithoutCallback)
{
    StartServer();
    EXPECT_EQ(ConnectAsOtherUser(), kClosedWithoutWelcome);
    EXPECT_TRUE(WaitUntil([&] { return Log().Contains("refused a peer with uid 12345"); }));
    EXPECT_EQ(Events().Count(), 0u);
}

TEST_F(PeerCredentialTest, AdmitsAListedUser)
{
    SetEnv("NORVA_IPC_ALLOW_UIDS", "777," + std::to_string(kOtherUid));
    StartServer();
    EXPECT_EQ(ConnectAsOtherUser(), kWelcomed);
    EXPECT_TRUE(WaitUntil([&] { return Events().IdOf("intruder") != nullptr; }));
}

}  // namespace
}  // namespace test
}  // namespace norva
