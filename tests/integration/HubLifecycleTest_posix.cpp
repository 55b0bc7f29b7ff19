// The hub's end by its signals, and an unsafe runtime directory.
#include "HubLifecycleFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace norva {
namespace it {
namespace {

// Ends a running hub with SIGTERM or SIGINT and checks that it exits with 0, removes its socket
// and closes its client's connection. A second test covers the opposite end, a hub that must
// refuse to start because others can write to its runtime directory.
class HubStopSignalTest : public CHubTest, public ::testing::WithParamInterface<int> {};

TEST_P(HubStopSignalTest, ExitsZeroAndRemovesTheSocket)
{
    StartHub({"--monitor"});
    // Connected before the signal, so that the hub has to shut down with a live connection.
    auto pClient = ConnectClient("connected");
    ASSERT_EQ(kill(m_pHub->Process().Pid(), GetParam()), 0);
    EXPECT_EQ(m_pHub->Process().WaitExit(kDeadline), 0);
    EXPECT_FALSE(std::filesystem::exists(m_endpoint.Address()));
    EXPECT_TRUE(pClient->WaitForClose());
}

INSTANTIATE_TEST_SUITE_P(Signals, HubStopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Any value but SIGTERM is named SIGINT here; a third signal would
                             // need its own name, since GoogleTest wants them unique.
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(HubLifecycleTest, RuntimeDirectoryWritableByOthersKeepsTheHubFromStarting)
{
    const std::string& strRuntimeDir = m_endpoint.RuntimeDir();
    ASSERT_TRUE(std::filesystem::create_directory(strRuntimeDir));
    // Set with chmod because the umask would take bits away from a mode given at creation.
    ASSERT_EQ(chmod(strRuntimeDir.c_str(), 0777), 0);

    auto pHub = LaunchHub("unsafe");
    EXPECT_EQ(pHub->Process().WaitExit(kDeadline), 1);
    const std::string strError = ReadWholeFile(m_scratch.Sub("unsafe.stderr"));
    EXPECT_NE(strError.find("the runtime directory " + strRuntimeDir + " is writable by group or others"),
              std::string::npos)
        << strError;
    EXPECT_TRUE(pHub->Process().Lines().empty());
    // The refusal comes before the socket is made, so nothing is left at the address.
    EXPECT_FALSE(std::filesystem::exists(m_endpoint.Address()));
}

}  // namespace
}  // namespace it
}  // namespace norva
