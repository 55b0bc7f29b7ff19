// Peers of other users: the hub runs as an unprivileged user; a peer of a third
// user is refused at once, without a callback or a notice, unless --allow-uid
// admits it. Every client here trusts the hub's user, as a client of a hub under
// a service account must, so that the hub's check is what decides. Needs root,
// to switch users.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace norva {
namespace it {
namespace {

constexpr uid_t kHubUid = 65534;   // nobody
constexpr uid_t kPeerUid = 65533;  // a user that is neither root nor the hub's

class HubPeerTest : public CHubTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "switching users needs root";
        }
        // The hub's user must reach its directories; others may read but not write them.
        ASSERT_EQ(chmod(m_scratch.Path().c_str(), 0755), 0);
        for (const std::string& strDir : {m_endpoint.RuntimeDir(), m_scratch.Sub("hub")}) {
            ASSERT_TRUE(std::filesystem::create_directory(strDir));
            ASSERT_EQ(chown(strDir.c_str(), kHubUid, kHubUid), 0);
            ASSERT_EQ(chmod(strDir.c_str(), 0755), 0);
        }
        // The hub and the peers' tools inherit it; to the hub it names its own user.
        setenv("NORVA_IPC_ALLOW_UIDS", std::to_string(kHubUid).c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("NORVA_IPC_ALLOW_UIDS");
        CHubTest::TearDown();
    }

    void StartHubAsNobody(const std::vector<std::string>& vecArgs)
    {
        HubLaunch launch;
        launch.vecEndpointArgs = m_endpoint.ProgramArgs();
        launch.strLogFile = m_scratch.Sub("hub/hub.log");
        launch.vecArgs = vecArgs;
        launch.strStderrPath = m_scratch.Sub("hub.stderr");
        launch.nUid = kHubUid;
        launch.nGid = kHubUid;
        m_pHub = std::make_unique<CHubProcess>(launch);
        ASSERT_EQ(m_pHub->WaitReady(), m_endpoint.Address()) << ReadWholeFile(launch.strStderrPath);
        // The socket is the hub user's alone; open it up so the credential check is what decides.
        ASSERT_EQ(chmod(m_endpoint.Address().c_str(), 0666), 0);
    }

    // The client tool, run as the peer user: its exit status.
    int RunToolAsPeer(const std::string& strName)
    {
        ChildSpec spec;
        spec.vecArgv = {ClientToolPath(), "--name", strName, "--runtime-dir", m_endpoint.RuntimeDir(), "send-json",
                        PlainText("chat", "from another user")};
        spec.strStderrPath = m_scratch.Sub("peer.stderr");
        spec.nUid = kPeerUid;
        spec.nGid = kPeerUid;
        CChildProcess tool(spec);
        return tool.WaitExit(kDeadline).value_or(-1);
    }
};

TEST_F(HubPeerTest, PeerOfAnotherUserIsRefusedAtOnceWithoutCallbackOrNotice)
{
    StartHubAsNobody({"--monitor"});
    EXPECT_EQ(RunToolAsPeer("intruder"), 1);
    EXPECT_TRUE(m_pHub->WaitForLog("refused a peer with uid " + std::to_string(kPeerUid)));

    // Root is admitted; its connect and departure pass every earlier event.
    auto pRoot = ConnectClient("root-client");
    pRoot.reset();
    EXPECT_TRUE(m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return IsDisconnectNotice(line, "root-client"); }));
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify : intruder"), 0u);
    for (const std::string& strLine : m_pHub->Process().Lines()) {
        EXPECT_EQ(strLine.find("intruder"), std::string::npos) << strLine;
    }
}

TEST_F(HubPeerTest, AllowedUidIsAdmitted)
{
    StartHubAsNobody({"--monitor", "--allow-uid", "12345", "--allow-uid", std::to_string(kPeerUid)});
    EXPECT_EQ(RunToolAsPeer("guest"), 0) << ReadWholeFile(m_scratch.Sub("peer.stderr"));
    EXPECT_TRUE(m_pHub->WaitForJsonLine([](const rapidjson::Value& line) {
        return IsMonitorMsg(line, "guest", PlainText("chat", "from another user"));
    }));
}

}  // namespace
}  // namespace it
}  // namespace norva
