// The hub's end by Ctrl+C on its console, and the flags Windows has not.
#include "HubLifecycleFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace norva {
namespace test {
namespace {

// No such pipe at all: not merely every instance busy.
bool PipeIsGone(const std::string& strAddress)
{
    // A pipe whose instances are all busy fails with a timeout instead, so the error code tells
    // the two apart. The wait is 1 ms because 0 would mean the pipe's default timeout.
    return !WaitNamedPipeA(strAddress.c_str(), 1) && GetLastError() == ERROR_FILE_NOT_FOUND;
}

TEST_F(HubLifecycleTest, CtrlCExitsZeroAndClosesThePipe)
{
    StartHub({"--monitor"});
    // Connected before the stop, so that WaitForClose below sees the hub's end of a live
    // connection go.
    auto pClient = ConnectClient("connected");
    SendStopRequest(m_pHub->Process());
    // The pipe is looked for only after the process has ended, not while it is still shutting
    // down.
    EXPECT_EQ(m_pHub->Process().WaitExit(kDeadline), 0);
    EXPECT_TRUE(pClient->WaitForClose());
    EXPECT_TRUE(PipeIsGone(m_endpoint.Address()));
}

struct PosixOnlyFlagCase {
    const char* pszName;
    bool bHub;  // else the client tool
    std::vector<std::string> vecArgs;
    // Only a part of the standard error text has to match, so a case may give just the start of
    // the message.
    const char* pszReason;
};

// GoogleTest finds this by argument type and shows the case's name in place of the struct's raw
// bytes.
void PrintTo(const PosixOnlyFlagCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class PosixOnlyFlagTest : public HubLifecycleTest, public ::testing::WithParamInterface<PosixOnlyFlagCase> {};

TEST_P(PosixOnlyFlagTest, IsAUsageErrorThatSaysWhy)
{
    const PosixOnlyFlagCase& testCase = GetParam();
    std::vector<std::string> vecStdout;
    std::string strStderr;
    // A usage error is exit status 2 with nothing on standard output, for the hub and the client
    // tool alike.
    EXPECT_EQ(RunAlone(testCase.bHub ? HubPath() : ClientToolPath(), testCase.vecArgs, vecStdout, strStderr), 2);
    EXPECT_TRUE(vecStdout.empty());
    EXPECT_NE(strStderr.find(testCase.pszReason), std::string::npos) << strStderr;
}

// The case names become part of the test names, so they must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Windows, PosixOnlyFlagTest,
    ::testing::Values(
        PosixOnlyFlagCase{"HubRuntimeDir",
                          true,
                          {"--runtime-dir", "C:\\run"},
                          "--runtime-dir has no meaning on Windows: the endpoint is always the named pipe"},
        PosixOnlyFlagCase{"HubAllowUid", true, {"--allow-uid", "1000"}, "--allow-uid has no meaning on Windows"},
        PosixOnlyFlagCase{"HubAllowGroup", true, {"--allow-group", "users"}, "--allow-group has no meaning on Windows"},
        PosixOnlyFlagCase{"ClientRuntimeDir",
                          false,
                          {"--runtime-dir", "C:\\run", "send-json", "{}"},
                          "--runtime-dir has no meaning on Windows"}),
    [](const ::testing::TestParamInfo<PosixOnlyFlagCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace test
}  // namespace norva
