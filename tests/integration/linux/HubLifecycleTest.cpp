// The hub's end by its signals, and an unsafe runtime directory.
#include "HubLifecycleFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>

namespace norva {
namespace test {
namespace {

// Each test starts a hub as a child process and judges it from outside, by its exit code, log,
// standard error, files or resource limits. Tests that need a serving hub go through StartHub. The
// two that expect a refusal launch the process themselves and wait for exit code 1, then look for
// the reason in what it wrote.
class HubStopSignalTest : public CHubTest, public ::testing::WithParamInterface<int> {};

TEST_P(HubStopSignalTest, ExitsZeroAndRemovesTheSocket)
{
    StartHub({"--monitor"});
    auto pClient = ConnectClient("connected");
    ASSERT_EQ(kill(m_pHub->Process().Pid(), GetParam()), 0);
    EXPECT_EQ(m_pHub->Process().WaitExit(kDeadline), 0);
    // Checked only after the exit, when the hub has had its chance to remove the socket file.
    EXPECT_FALSE(std::filesystem::exists(m_endpoint.Address()));
    EXPECT_TRUE(pClient->WaitForClose());
}

INSTANTIATE_TEST_SUITE_P(Signals, HubStopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Anything but SIGTERM is named SIGINT here, so a third signal in the
                             // list needs a name of its own or two tests would share one.
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// Signals a daemon gets by accident: logged, and the hub serves on.
TEST_F(HubLifecycleTest, SigusrTwoAndSigalrmAreLoggedAndIgnored)
{
    StartHub({"--monitor"});
    // The default action of both signals ends the process, so the hub survives only by handling or
    // ignoring them.
    for (const auto& signal : {std::make_pair(SIGUSR2, "SIGUSR2"), std::make_pair(SIGALRM, "SIGALRM")}) {
        ASSERT_EQ(kill(m_pHub->Process().Pid(), signal.first), 0);
        EXPECT_TRUE(m_pHub->WaitForLog(std::string("norva-ipc-hub: ") + signal.second + " ignored"));
    }
    auto pClient = ConnectClient("after");
    EXPECT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : after"));
    EXPECT_FALSE(m_pHub->Process().HasExited());
}

// The hub inherits a soft limit below the hard one, as a service does.
TEST_F(HubLifecycleTest, RaisesTheOpenFileLimitToTheHardLimit)
{
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    rlimit lowered = own;
    // Stays below the hard limit even when that is small: a hard limit of 4096 gives 512, one of
    // 256 gives 255.
    lowered.rlim_cur = std::min<rlim_t>(own.rlim_max - 1, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    StartHub();
    // The child took its limits when it started, so the test process can have its own back now.
    // The hard limit was left alone, which lets the soft one rise again without privileges.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);

    rlimit hub{};
    ASSERT_EQ(prlimit(m_pHub->Process().Pid(), RLIMIT_NOFILE, nullptr, &hub), 0);
    EXPECT_EQ(hub.rlim_cur, own.rlim_max);
    EXPECT_EQ(hub.rlim_max, own.rlim_max);
}

TEST_F(HubLifecycleTest, RuntimeDirectoryWritableByOthersKeepsTheHubFromStarting)
{
    const std::string& strRuntimeDir = m_endpoint.RuntimeDir();
    ASSERT_TRUE(std::filesystem::create_directory(strRuntimeDir));
    // Set by chmod because the umask would strip write bits from the mode at creation.
    ASSERT_EQ(chmod(strRuntimeDir.c_str(), 0777), 0);

    auto pHub = LaunchHub("unsafe");
    EXPECT_EQ(pHub->Process().WaitExit(kDeadline), 1);
    const std::string strError = ReadWholeFile(m_scratch.Sub("unsafe.stderr"));
    EXPECT_NE(strError.find("the runtime directory " + strRuntimeDir + " is writable by group or others"),
              std::string::npos)
        << strError;
    EXPECT_TRUE(pHub->Process().Lines().empty());
    EXPECT_FALSE(std::filesystem::exists(m_endpoint.Address()));
}

// The transport's reason reaches standard error and, at ERROR, a log that
// shows warnings and errors only.
TEST_F(HubLifecycleTest, TheReasonOfAFailedListenIsLoggedAsAnErrorAndPrinted)
{
    const std::string strParent = m_scratch.Sub("open-parent");
    ASSERT_TRUE(std::filesystem::create_directory(strParent));
    // No sticky bit: with it, as on /tmp, the expected "and not sticky" would not apply.
    ASSERT_EQ(chmod(strParent.c_str(), 0777), 0);
    HubLaunch launch;
    launch.vecEndpointArgs = {"--runtime-dir", strParent + "/norva"};
    launch.strLogFile = m_scratch.Sub("parent.log");
    launch.strStderrPath = m_scratch.Sub("parent.stderr");
    launch.vecArgs = {"--log-level", "3"};
    CHubProcess hub(launch);
    EXPECT_EQ(hub.Process().WaitExit(kDeadline), 1);
    const std::string strReason = "the parent " + strParent + " of the runtime directory " + strParent +
                                  "/norva is writable by group or others and not sticky";
    const std::string strError = ReadWholeFile(launch.strStderrPath);
    EXPECT_NE(strError.find(strReason), std::string::npos) << strError;
    const std::string strLog = hub.Log();
    EXPECT_NE(strLog.find("ERROR"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(strReason), std::string::npos) << strLog;
    // The refusal comes before the hub creates its runtime directory.
    EXPECT_FALSE(std::filesystem::exists(strParent + "/norva"));
}

}  // namespace
}  // namespace test
}  // namespace norva
