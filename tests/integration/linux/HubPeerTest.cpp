// Peers of other users. Each peer is the client tool run wholly as another user
// (real, effective, saved and file-system ids, no capabilities left), so both
// gates are real: the file system's modes on the runtime directory and socket,
// then the hub's peer check at accept. Needs root, to switch users.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace norva {
namespace test {
namespace {

constexpr uid_t kHubUid = 65534;   // nobody
constexpr uid_t kPeerUid = 65533;  // a user that is neither root nor the hub's
constexpr gid_t kPeerGid = 65533;
constexpr gid_t kAllowedGid = 65530;  // a group only the peers of some cases are in

// The first directory on the way to strPath that others may not pass through; empty when none.
std::string FirstClosedDirectory(const std::string& strPath)
{
    for (std::filesystem::path dir = std::filesystem::path(strPath).parent_path(); !dir.empty();
         dir = dir.parent_path()) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return dir.string();
        }
        if (dir == dir.root_path()) {
            break;
        }
    }
    return std::string();
}

class CPeerUserTest : public CHubTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "switching users needs root";
        }
        // Others pass through the scratch directory (mkdtemp made it 0700), not list it.
        ASSERT_EQ(chmod(m_scratch.Path().c_str(), 0711), 0);
        for (const std::string& strPath : {m_scratch.Sub("run"), ClientToolPath()}) {
            ASSERT_EQ(FirstClosedDirectory(strPath), "")
                << "another user cannot reach " << strPath << ": give that directory o+x";
        }
    }

    // The client tool, run as the peer user with that group and supplementary
    // groups, sends one message: its exit status.
    int RunToolAsPeer(const std::string& strName, gid_t nGid = kPeerGid, const std::vector<uint32_t>& vecGroup = {})
    {
        ChildSpec spec;
        spec.vecArgv = {ClientToolPath(),
                        "--name",
                        strName,
                        "--runtime-dir",
                        m_endpoint.RuntimeDir(),
                        "send-json",
                        PlainText("chat", "from another user")};
        spec.strStderrPath = PeerStderrPath();
        spec.nUid = kPeerUid;
        spec.nGid = nGid;
        spec.vecGroup = vecGroup;
        CChildProcess tool(spec);
        return tool.WaitExit(kDeadline).value_or(-1);
    }

    std::string PeerStderrPath() const { return m_scratch.Sub("peer.stderr"); }

    bool MonitorGotThePeersMessage(const std::string& strName)
    {
        return m_pHub
            ->WaitForJsonLine([&strName](const rapidjson::Value& line) {
                return IsMonitorMsg(line, strName, PlainText("chat", "from another user"));
            })
            .has_value();
    }
};

// The hub runs as an unprivileged user; a peer of a third user is refused at
// once, without a callback or a notice, unless --allow-uid admits it. Every
// client here trusts the hub's user, as a client of a hub under a service
// account must, so that the hub's check is what decides.
class HubPeerTest : public CPeerUserTest {
protected:
    void SetUp() override
    {
        CPeerUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const std::string& strDir : {m_endpoint.RuntimeDir(), m_scratch.Sub("hub")}) {
            ASSERT_TRUE(std::filesystem::create_directory(strDir));
            ASSERT_EQ(chown(strDir.c_str(), kHubUid, kHubUid), 0);
            ASSERT_EQ(chmod(strDir.c_str(), 0700), 0);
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
    }
};

// Another uid listed opens the socket to everyone, so the peer check decides.
TEST_F(HubPeerTest, PeerOfAnotherUserIsRefusedAtOnceWithoutCallbackOrNotice)
{
    StartHubAsNobody({"--monitor", "--allow-uid", "12345"});
    EXPECT_EQ(RunToolAsPeer("intruder"), 1);
    EXPECT_TRUE(m_pHub->WaitForLog("refused a peer with uid " + std::to_string(kPeerUid)));

    // Root is admitted; its connect and departure pass every earlier event.
    auto pRoot = ConnectClient("root-client");
    pRoot.reset();
    EXPECT_TRUE(
        m_pHub->WaitForJsonLine([](const rapidjson::Value& line) { return IsDisconnectNotice(line, "root-client"); }));
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify : intruder"), 0u);
    for (const std::string& strLine : m_pHub->Process().Lines()) {
        EXPECT_EQ(strLine.find("intruder"), std::string::npos) << strLine;
    }
}

TEST_F(HubPeerTest, AllowedUidIsAdmitted)
{
    StartHubAsNobody({"--monitor", "--allow-uid", "12345", "--allow-uid", std::to_string(kPeerUid)});
    EXPECT_EQ(RunToolAsPeer("guest"), 0) << ReadWholeFile(PeerStderrPath());
    EXPECT_TRUE(MonitorGotThePeersMessage("guest"));
}

// A hub run by root, as a service is, in the runtime directory it makes itself.
struct RootHubCase {
    const char* pszName;
    std::vector<std::string> vecHubArgs;
    const char* pszAllowedGid;  // NORVA_IPC_ALLOW_GID of the hub; null: unset
    gid_t nPeerGid;
    std::vector<uint32_t> vecPeerGroup;
    enum class Outcome { Admitted, StoppedByTheModes, RefusedByThePeerCheck } outcome;
};

void PrintTo(const RootHubCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class RootHubPeerTest : public CPeerUserTest, public ::testing::WithParamInterface<RootHubCase> {};

TEST_P(RootHubPeerTest, OnlyTheListedUsersGetThrough)
{
    const RootHubCase& test = GetParam();
    std::vector<std::string> vecArgs = {"--monitor"};
    vecArgs.insert(vecArgs.end(), test.vecHubArgs.begin(), test.vecHubArgs.end());
    std::vector<std::pair<std::string, std::string>> vecEnv;
    if (test.pszAllowedGid != nullptr) {
        vecEnv.emplace_back("NORVA_IPC_ALLOW_GID", test.pszAllowedGid);
    }
    StartHub(vecArgs, vecEnv);
    ASSERT_FALSE(HasFailure());

    const int nExit = RunToolAsPeer("peer", test.nPeerGid, test.vecPeerGroup);
    const std::string strPeerError = ReadWholeFile(PeerStderrPath());
    switch (test.outcome) {
    case RootHubCase::Outcome::Admitted:
        ASSERT_EQ(nExit, 0) << strPeerError;
        EXPECT_TRUE(MonitorGotThePeersMessage("peer"));
        break;
    case RootHubCase::Outcome::StoppedByTheModes:
        EXPECT_EQ(nExit, 1);
        EXPECT_NE(strPeerError.find(std::strerror(EACCES)), std::string::npos) << strPeerError;
        // A connect that had reached the hub would come before this one.
        ConnectClient("root-client");
        EXPECT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : root-client"));
        EXPECT_EQ(m_pHub->LogCount("refused a peer"), 0u);
        break;
    case RootHubCase::Outcome::RefusedByThePeerCheck:
        EXPECT_EQ(nExit, 1);
        EXPECT_TRUE(m_pHub->WaitForLog("refused a peer with uid " + std::to_string(kPeerUid)));
        break;
    }
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify : peer"),
              test.outcome == RootHubCase::Outcome::Admitted ? 1u : 0u);
}

const std::string kAllowedGidText = std::to_string(kAllowedGid);

INSTANTIATE_TEST_SUITE_P(
    Lists, RootHubPeerTest,
    ::testing::Values(
        RootHubCase{"NoList", {}, nullptr, kPeerGid, {}, RootHubCase::Outcome::StoppedByTheModes},
        RootHubCase{"PeerUidListed",
                    {"--allow-uid", std::to_string(kPeerUid)},
                    nullptr,
                    kPeerGid,
                    {},
                    RootHubCase::Outcome::Admitted},
        RootHubCase{"OnlyAnotherUidListed",
                    {"--allow-uid", "12345"},
                    nullptr,
                    kPeerGid,
                    {},
                    RootHubCase::Outcome::RefusedByThePeerCheck},
        RootHubCase{"OnlyTheHubsOwnUidListed",
                    {"--allow-uid", "0"},
                    nullptr,
                    kPeerGid,
                    {},
                    RootHubCase::Outcome::StoppedByTheModes},
        RootHubCase{
            "GroupAsTheEffectiveGroup", {}, kAllowedGidText.c_str(), kAllowedGid, {}, RootHubCase::Outcome::Admitted},
        RootHubCase{"GroupAsASupplementaryGroup",
                    {},
                    kAllowedGidText.c_str(),
                    kPeerGid,
                    {kAllowedGid},
                    RootHubCase::Outcome::Admitted},
        RootHubCase{"GroupByName", {"--allow-group", "root"}, nullptr, kPeerGid, {0}, RootHubCase::Outcome::Admitted},
        RootHubCase{
            "NotInTheGroup", {}, kAllowedGidText.c_str(), kPeerGid, {12345}, RootHubCase::Outcome::StoppedByTheModes},
        // Another uid opens the socket to everyone; the group is then judged at accept.
        RootHubCase{"NotInTheGroupBehindAnOpenSocket",
                    {"--allow-uid", "12345"},
                    kAllowedGidText.c_str(),
                    kPeerGid,
                    {12345},
                    RootHubCase::Outcome::RefusedByThePeerCheck},
        RootHubCase{"InTheGroupBehindAnOpenSocket",
                    {"--allow-uid", "12345"},
                    kAllowedGidText.c_str(),
                    kPeerGid,
                    {kAllowedGid},
                    RootHubCase::Outcome::Admitted}),
    [](const ::testing::TestParamInfo<RootHubCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace test
}  // namespace norva
