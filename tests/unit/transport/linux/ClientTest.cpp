// The client against a socket file that no server listens on, and how its
// reader waits.
#include "norvaProtocol/Wire.h"
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

std::set<long> ThreadIds()
{
    std::set<long> setId;
    DIR* pDir = ::opendir("/proc/self/task");
    if (pDir == nullptr) {
        return setId;
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] != '.') {
            setId.insert(std::stol(pEntry->d_name));
        }
    }
    ::closedir(pDir);
    return setId;
}

// How often the thread has gone to sleep.
uint64_t VoluntarySwitches(long nThreadId)
{
    std::ifstream status("/proc/self/task/" + std::to_string(nThreadId) + "/status");
    const std::string strKey = "voluntary_ctxt_switches:";
    for (std::string strLine; std::getline(status, strLine);) {
        if (strLine.compare(0, strKey.size(), strKey) == 0) {
            return std::stoull(strLine.substr(strKey.size()));
        }
    }
    return 0;
}

size_t DataEvents(const std::vector<ServerEvent>& vecEvent)
{
    size_t nData = 0;
    for (const ServerEvent& event : vecEvent) {
        nData += event.kind == ServerEvent::Data ? 1 : 0;
    }
    return nData;
}

class ClientPosixTest : public ServerTest {};

TEST_F(ClientPosixTest, IsRefusedWhereNoServerListens)
{
    ::close(BindUnixSocket(SocketPath()));
    CTransportClient client;
    EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, "alone", 1000, nullptr), ECONNREFUSED);
    EXPECT_FALSE(client.IsConnected());
}

// The server taking a frame wakes whoever sleeps on the client's socket for
// room; a reader asleep in recv would wake for every frame the client sends.
TEST_F(ClientPosixTest, ReaderSleepsWhileTheServerTakesItsFrames)
{
    constexpr size_t kFrames = 100;
    StartServer();
    const std::set<long> setBefore = ThreadIds();
    CTransportClient client;
    CClientInbox inbox;
    void* pId = ConnectClient(client, "sender", inbox);
    std::set<long> setReader;
    for (const long nId : ThreadIds()) {
        if (setBefore.count(nId) == 0) {
            setReader.insert(nId);
        }
    }
    ASSERT_EQ(setReader.size(), 1U);
    const long nReader = *setReader.begin();
    const uint64_t nSwitchesBefore = VoluntarySwitches(nReader);
    for (size_t i = 1; i <= kFrames; ++i) {
        ASSERT_EQ(client.SendData("{\"type\":\"A\"}"), 0);
        ASSERT_TRUE(WaitUntil([&] { return DataEvents(Events().EventsOf(pId)) == i; }));
    }
    EXPECT_LT(VoluntarySwitches(nReader) - nSwitchesBefore, kFrames / 10);
    EXPECT_EQ(inbox.Count(), 0U);
}

}  // namespace
}  // namespace test
}  // namespace norva
