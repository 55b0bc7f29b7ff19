// The hub's start and end: a second hub on the same directory, the stop signals,
// an unsafe runtime directory, and usage errors.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace norva {
namespace it {
namespace {

class HubLifecycleTest : public CHubTest {
protected:
    // A hub that is expected to end by itself, with the fixture's directories.
    std::unique_ptr<CHubProcess> LaunchHub(const std::string& strName)
    {
        HubLaunch launch;
        launch.strRuntimeDir = m_strRuntimeDir;
        launch.strLogFile = m_scratch.Sub(strName + ".log");
        launch.strStderrPath = m_scratch.Sub(strName + ".stderr");
        return std::make_unique<CHubProcess>(launch);
    }
};

TEST_F(HubLifecycleTest, SecondHubOnTheSameDirectoryExitsOneWhileTheFirstServesOn)
{
    StartHub();
    const std::string strSocket = SocketPath();

    auto pSecond = LaunchHub("second");
    EXPECT_EQ(pSecond->Process().WaitExit(kDeadline), 1);
    EXPECT_NE(ReadWholeFile(m_scratch.Sub("second.stderr")).find("another hub is already serving on " + strSocket),
              std::string::npos);
    EXPECT_TRUE(pSecond->Process().Lines().empty());

    auto pProbe = ConnectClient("probe");
    EXPECT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : probe"));
    EXPECT_TRUE(std::filesystem::exists(strSocket));
}

class HubStopSignalTest : public CHubTest, public ::testing::WithParamInterface<int> {};

TEST_P(HubStopSignalTest, ExitsZeroAndRemovesTheSocket)
{
    StartHub({"--monitor"});
    auto pClient = ConnectClient("connected");
    EXPECT_EQ(m_pHub->Stop(GetParam()), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
    EXPECT_TRUE(pClient->WaitForClose());
}

INSTANTIATE_TEST_SUITE_P(Signals, HubStopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(HubLifecycleTest, RuntimeDirectoryWritableByOthersKeepsTheHubFromStarting)
{
    ASSERT_TRUE(std::filesystem::create_directory(m_strRuntimeDir));
    ASSERT_EQ(chmod(m_strRuntimeDir.c_str(), 0777), 0);

    auto pHub = LaunchHub("unsafe");
    EXPECT_EQ(pHub->Process().WaitExit(kDeadline), 1);
    const std::string strError = ReadWholeFile(m_scratch.Sub("unsafe.stderr"));
    EXPECT_NE(strError.find("the runtime directory " + m_strRuntimeDir + " is writable by group or others"),
              std::string::npos)
        << strError;
    EXPECT_TRUE(pHub->Process().Lines().empty());
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// Runs the hub with exactly these arguments.
int RunHubAlone(const std::vector<std::string>& vecArgs, const std::string& strStderrPath,
                std::vector<std::string>& vecStdout)
{
    ChildSpec spec;
    spec.vecArgv = {kHubPath};
    spec.vecArgv.insert(spec.vecArgv.end(), vecArgs.begin(), vecArgs.end());
    spec.strStderrPath = strStderrPath;
    CChildProcess hub(spec);
    const std::optional<int> nExit = hub.WaitExit(kDeadline);
    vecStdout = hub.Lines();
    return nExit.value_or(-1);
}

class HubUsageTest : public CHubTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HubUsageTest, ExitsTwoWithAMessage)
{
    std::vector<std::string> vecStdout;
    EXPECT_EQ(RunHubAlone(GetParam(), m_scratch.Sub("stderr"), vecStdout), 2);
    EXPECT_TRUE(vecStdout.empty());
    EXPECT_EQ(ReadWholeFile(m_scratch.Sub("stderr")).rfind("norva-ipc-hub: ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, HubUsageTest,
    ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"stray"},
                      std::vector<std::string>{"--runtime-dir"}, std::vector<std::string>{"--log-level", "6"},
                      std::vector<std::string>{"--log-level", "4x"}, std::vector<std::string>{"--stats-interval", "-1"},
                      std::vector<std::string>{"--stats-interval", "86401"},
                      std::vector<std::string>{"--queue-ratio", "-0.5"},
                      std::vector<std::string>{"--queue-ratio", "1e3"}, std::vector<std::string>{"--queue-ratio", "nan"},
                      std::vector<std::string>{"--max-frame", "0"},
                      std::vector<std::string>{"--max-frame", "2147483647"},
                      std::vector<std::string>{"--max-outgoing", " 100"},
                      std::vector<std::string>{"--allow-uid", "-1"},
                      std::vector<std::string>{"--allow-uid", "4294967295"},
                      std::vector<std::string>{"--low-qps", "--no-monitor"},
                      std::vector<std::string>{"--log-level", "3", "--log-level", "3"}));

TEST_F(HubLifecycleTest, HelpGoesToStandardOutputAndExitsZero)
{
    std::vector<std::string> vecStdout;
    EXPECT_EQ(RunHubAlone({"--help"}, m_scratch.Sub("stderr"), vecStdout), 0);
    ASSERT_FALSE(vecStdout.empty());
    EXPECT_EQ(vecStdout.front().rfind("Usage: norva-ipc-hub", 0), 0u);
}

}  // namespace
}  // namespace it
}  // namespace norva
