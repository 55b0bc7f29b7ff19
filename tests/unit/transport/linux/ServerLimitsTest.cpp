// Limits only POSIX can show from one test process: a second peer user (from a
// child under another uid, so root only), and the descriptor limit at accept.
#include "norvaProtocol/FrameCodec.h"
#include "norvaProtocol/Wire.h"
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

constexpr uid_t kOtherUid = 12346;

class ServerLimitsPosixTest : public ServerTest {};

TEST_F(ServerLimitsPosixTest, OneUsersFloodDoesNotPauseAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    SetEnv("NORVA_IPC_ALLOW_UIDS", std::to_string(kOtherUid));
    SetEnv("NORVA_IPC_MAX_INCOMING_PER_USER", "1000");
    StartServer();
    CTransportClient flooder;
    CClientInbox inbox;
    ConnectClient(flooder, "flooder", inbox);
    ASSERT_EQ(flooder.SendData(std::string(1200, 'f')), 0);
    ASSERT_TRUE(WaitUntil([&] { return ExceptionCount("ipc_read_paused_user") == 1; }));
    const std::string strBytes = ksu::EncodeFrame(ksu::IPC_FRAME_HELLO, "other", 5) +
                                 ksu::EncodeFrame(ksu::IPC_FRAME_DATA, std::string(1200, 'o').data(), 1200);
    EXPECT_EQ(ConnectAsUser(kOtherUid, SocketPath(), strBytes), kWelcomed);
    ASSERT_TRUE(WaitUntil([&] { return Events().IdOf("other") != nullptr; }));
    void* pOther = Events().IdOf("other");
    ASSERT_TRUE(WaitUntil([&] { return Events().EventsOf(pOther).size() >= 2; }));
    EXPECT_EQ(Events().EventsOf(pOther)[1].kind, ServerEvent::Data);
    // Its own user's sum is over now; it alone is that user's.
    EXPECT_TRUE(WaitUntil([&] { return ExceptionCount("ipc_read_paused_user") == 2; }));
}

// The highest descriptor the process has open.
int HighestOpenDescriptor()
{
    int nHighest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        nHighest = std::max(nHighest, std::stoi(entry.path().filename().string()));
    }
    return nHighest;
}

// Takes every descriptor the soft limit leaves but nLeave, until destroyed.
class CDescriptorHog {
public:
    explicit CDescriptorHog(int nLeave)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit low = m_old;
        low.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor()) + 64;
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int nFd; (nFd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) {
            m_vecFd.push_back(nFd);
        }
        for (int i = 0; i < nLeave && !m_vecFd.empty(); ++i) {
            ::close(m_vecFd.back());
            m_vecFd.pop_back();
        }
    }
    ~CDescriptorHog()
    {
        for (int nFd : m_vecFd) {
            ::close(nFd);
        }
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }

private:
    rlimit m_old{};
    std::vector<int> m_vecFd;
};

// Whether bytes come on the socket within the time.
bool Readable(int nFd, std::chrono::milliseconds timeout)
{
    pollfd entry{nFd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

// Out of descriptors, the listener keeps serving its connections, does not
// spin on accept, and tells of the episode once; then it accepts again. While
// descriptors are short the test makes no thread and opens nothing: the
// sanitizers' own checks may need descriptors.
TEST_F(ServerLimitsPosixTest, OutOfDescriptorsTheListenerWaitsAndTellsOncePerEpisode)
{
    StartServer();
    CTransportClient kept;
    CClientInbox keptInbox;
    void* pKept = ConnectClient(kept, "kept", keptInbox);
    ASSERT_EQ(IpsServerSendData(pKept, "warm", 4), 0);
    ASSERT_TRUE(WaitUntil([&] { return keptInbox.Count() == 1; }));
    const std::string strHello = ksu::EncodeFrame(ksu::IPC_FRAME_HELLO, "waiting", 7);
    int nFd = -1;
    {
        // One descriptor: the new client's socket. The server has none to accept it.
        CDescriptorHog hog(1);
        nFd = ConnectUnixSocket(SocketPath());
        ASSERT_GE(nFd, 0);
        ASSERT_EQ(::send(nFd, strHello.data(), strHello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(strHello.size()));
        ASSERT_TRUE(WaitUntil([&] { return ExceptionCount("ipc_accept_descriptors_exhausted") == 1; }));
        EXPECT_EQ(IpsServerSendData(pKept, "still", 5), 0);
        EXPECT_TRUE(WaitUntil([&] { return keptInbox.Count() == 2; }));
        EXPECT_EQ(kept.SendData("served"), 0);
        EXPECT_TRUE(WaitUntil([&] { return Events().EventsOf(pKept).size() == 2; }));
        // Several retry pauses pass with the client unserved.
        EXPECT_FALSE(Readable(nFd, std::chrono::milliseconds(500)));
    }
    // With descriptors back, the waiting client is accepted and welcomed.
    EXPECT_TRUE(Readable(nFd, kDeadline));
    unsigned char header[ksu::kFrameHeaderSize] = {};
    EXPECT_EQ(::recv(nFd, header, sizeof(header), MSG_WAITALL), static_cast<ssize_t>(sizeof(header)));
    EXPECT_EQ(header[ksu::kFrameLengthSize], ksu::IPC_FRAME_WELCOME);
    ::close(nFd);
    EXPECT_EQ(ExceptionCount("ipc_accept_descriptors_exhausted"), 1u);
    const std::vector<std::string> vecLine = Log().Lines();
    EXPECT_EQ(
        std::count_if(vecLine.begin(), vecLine.end(),
                      [](const std::string& strLine) { return strLine.find("accept failed") != std::string::npos; }),
        1);
}

}  // namespace
}  // namespace test
}  // namespace norva
