// The hub under a service manager: the readiness datagrams it sends to
// $NOTIFY_SOCKET, at a socket path and at an abstract address. A listening
// datagram socket stands in for the manager.
#include "HubFixture.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <random>

namespace norva {
namespace test {
namespace {

// Bound at the address given as $NOTIFY_SOCKET is: a path, or '@' and an abstract name.
class CNotifySocket {
public:
    explicit CNotifySocket(const std::string& strAddress)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, strAddress.data(), strAddress.size());
        if (addr.sun_path[0] == '@') {
            addr.sun_path[0] = '\0';
        }
        m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto nLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strAddress.size());
        EXPECT_EQ(bind(m_nFd, reinterpret_cast<const sockaddr*>(&addr), nLen), 0) << std::strerror(errno);
    }
    ~CNotifySocket() { close(m_nFd); }

    // The next datagram, or nothing once the deadline passes.
    std::optional<std::string> Receive()
    {
        pollfd entry{m_nFd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(kDeadline.count())) != 1) {
            return std::nullopt;
        }
        char arrBuffer[4096];
        const ssize_t nRead = recv(m_nFd, arrBuffer, sizeof(arrBuffer), 0);
        return nRead < 0 ? std::nullopt : std::optional<std::string>(std::string(arrBuffer, nRead));
    }

private:
    int m_nFd = -1;
};

struct NotifyCase {
    const char* pszName;
    bool bAbstract;
};

void PrintTo(const NotifyCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class HubServiceTest : public CHubTest, public ::testing::WithParamInterface<NotifyCase> {
protected:
    std::string NotifyAddress() const
    {
        if (!GetParam().bAbstract) {
            return m_scratch.Sub("notify");
        }
        return "@norva-it-notify-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()());
    }
};

TEST_P(HubServiceTest, TellsTheManagerOnceItListensAndWhenItStops)
{
    const std::string strAddress = NotifyAddress();
    CNotifySocket manager(strAddress);
    HubLaunch launch;
    launch.vecEndpointArgs = m_endpoint.ProgramArgs();
    launch.strLogFile = m_strLogFile;
    launch.vecEnv = {{"NOTIFY_SOCKET", strAddress}};
    launch.strStderrPath = m_scratch.Sub("hub.stderr");
    m_pHub = std::make_unique<CHubProcess>(launch);

    ASSERT_EQ(manager.Receive(), "READY=1") << ReadWholeFile(launch.strStderrPath);
    // Ready means serving: a client connects at once.
    ConnectClient("first");
    EXPECT_EQ(m_pHub->WaitReady(), m_endpoint.Address());
    EXPECT_EQ(m_pHub->Stop(), 0);
    EXPECT_EQ(manager.Receive(), "STOPPING=1");
    EXPECT_EQ(ReadWholeFile(launch.strStderrPath), "");
}

INSTANTIATE_TEST_SUITE_P(Addresses, HubServiceTest,
                         ::testing::Values(NotifyCase{"SocketPath", false}, NotifyCase{"AbstractName", true}),
                         [](const ::testing::TestParamInfo<NotifyCase>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace
}  // namespace test
}  // namespace norva
