// The hub's start and end: a second hub on the same endpoint, and usage errors.
#include "HubLifecycleFixture.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

// Connecting proves the first hub's endpoint is still there and still its own.
TEST_F(HubLifecycleTest, SecondHubOnTheSameEndpointExitsOneWhileTheFirstServesOn)
{
    StartHub();

    // The name "second" gives this hub its own stderr file, read below, while both share the
    // fixture's endpoint.
    auto pSecond = LaunchHub("second");
    // The wait comes before the file is read, so the message is complete. A second hub that kept
    // running would give an empty optional, which does not equal 1.
    const std::optional<int> nExit = pSecond->Process().WaitExit(kDeadline);
    const std::string strError = ReadWholeFile(m_scratch.Sub("second.stderr"));
    EXPECT_EQ(nExit, 1) << strError << pSecond->Log();
    EXPECT_NE(strError.find("another hub is already serving on " + m_endpoint.Address()), std::string::npos)
        << strError;
    // The refusal goes to standard error alone; a hub that does not serve prints nothing on
    // standard output.
    EXPECT_TRUE(pSecond->Process().Lines().empty());

    // The name is looked for in the first hub's log, so the connection must have been taken by
    // that hub and not merely by something at the address.
    auto pProbe = ConnectClient("probe");
    EXPECT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : probe"));
}

// Each parameter is one command line that must end in status 2, distinct from the 1 of a hub that
// cannot take its endpoint.
class HubUsageTest : public HubLifecycleTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HubUsageTest, ExitsTwoWithAMessage)
{
    std::vector<std::string> vecStdout;
    std::string strStderr;
    EXPECT_EQ(RunAlone(HubPath(), GetParam(), vecStdout, strStderr), 2);
    EXPECT_TRUE(vecStdout.empty());
    EXPECT_EQ(strStderr.rfind("norva-ipc-hub: ", 0), 0u) << strStderr;
}

// Several rows are one step past a limit: 86401, 2147483648, or 1099511627777, which is 2^40 + 1.
// Others are forms the number parser must refuse: a unit suffix, a leading space or plus sign,
// hexadecimal, an empty value, "nan". 4294967295 is -1 as an unsigned 32-bit number, which POSIX
// calls use for "no user". The rest are unknown or stray words, missing values, flags given twice,
// even with the same value, and flags that do not go together.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, HubUsageTest,
    ::testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"stray"},
        std::vector<std::string>{"--runtime-dir"}, std::vector<std::string>{"--log-level", "6"},
        std::vector<std::string>{"--log-level", "4x"}, std::vector<std::string>{"--stats-interval", "-1"},
        std::vector<std::string>{"--stats-interval", "86401"}, std::vector<std::string>{"--queue-ratio", "-0.5"},
        std::vector<std::string>{"--queue-ratio", "1e3"}, std::vector<std::string>{"--queue-ratio", "nan"},
        std::vector<std::string>{"--max-frame", "0"}, std::vector<std::string>{"--max-frame", "2147483647"},
        std::vector<std::string>{"--max-outgoing", " 100"},
        std::vector<std::string>{"--max-outgoing-total", "1099511627777"},
        std::vector<std::string>{"--max-incoming", "0"}, std::vector<std::string>{"--max-incoming-per-user", "-1"},
        std::vector<std::string>{"--raw-queue-bytes", "64M"}, std::vector<std::string>{"--msg-queue-bytes", ""},
        std::vector<std::string>{"--max-list-entries", "2147483648"},
        std::vector<std::string>{"--max-list-entry-bytes", "2147483647"},
        std::vector<std::string>{"--max-pending", "+5"}, std::vector<std::string>{"--max-connections-per-user", "0x10"},
        std::vector<std::string>{"--max-connections"}, std::vector<std::string>{"--max-incoming-records", "0"},
        std::vector<std::string>{"--max-incoming-records-per-user", "2147483648"},
        std::vector<std::string>{"--max-connect-rate", "-3"},
        std::vector<std::string>{"--max-name", "4096", "--max-name", "4096"},
        std::vector<std::string>{"--max-log-file", "0"}, std::vector<std::string>{"--allow-uid", "-1"},
        std::vector<std::string>{"--allow-uid", "4294967295"},
        std::vector<std::string>{"--allow-group", "no-such-group-of-norva"},
        std::vector<std::string>{"--allow-group", "root", "--allow-group", "root"},
        std::vector<std::string>{"--low-qps", "--no-resource-monitor"}, std::vector<std::string>{"--no-monitor"},
        std::vector<std::string>{"--log-level", "3", "--log-level", "3"}));

// A word that is no option is named as such, apart from an option the hub does not know.
class HubUsageMessageTest : public HubLifecycleTest,
                            public ::testing::WithParamInterface<std::pair<std::vector<std::string>, std::string>> {};

// The pair holds the arguments and the message expected for them, without the program's prefix.
TEST_P(HubUsageMessageTest, TellsAStrayArgumentFromAnUnknownOption)
{
    std::vector<std::string> vecStdout;
    std::string strStderr;
    EXPECT_EQ(RunAlone(HubPath(), GetParam().first, vecStdout, strStderr), 2);
    // The first line alone; Windows ends it with CR LF.
    EXPECT_EQ(strStderr.substr(0, strStderr.find_first_of("\r\n")), "norva-ipc-hub: " + GetParam().second) << strStderr;
}

// A lone "-" counts as an argument and not as an option, both after the complete pair "--log-level
// 3" and after --monitor, which does not take it as a value. "--" itself is not reported; the word
// behind it is.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, HubUsageMessageTest,
    ::testing::Values(
        std::make_pair(std::vector<std::string>{"stray"}, std::string("unexpected argument 'stray'")),
        std::make_pair(std::vector<std::string>{"--log-level", "3", "-"}, std::string("unexpected argument '-'")),
        std::make_pair(std::vector<std::string>{"--monitor", "-"}, std::string("unexpected argument '-'")),
        std::make_pair(std::vector<std::string>{"--", "stray"}, std::string("unexpected argument 'stray'")),
        std::make_pair(std::vector<std::string>{"--bogus"}, std::string("unknown option '--bogus'"))));

// The upper bound of each limit flag is a value it takes (the table above refuses the next one).
TEST_F(HubLifecycleTest, LimitFlagsTakeTheirLargestValues)
{
    // Byte budgets go up to 2^40 and counts up to 2^31 - 1. The frame, list entry and name lengths
    // stop one lower, at 2147483646. Giving all the flags in one command line also shows that
    // their largest values are accepted together.
    StartHub({"--max-frame",
              "2147483646",
              "--max-outgoing",
              "1099511627776",
              "--max-outgoing-total",
              "1099511627776",
              "--max-incoming",
              "1099511627776",
              "--max-incoming-per-user",
              "1099511627776",
              "--raw-queue-bytes",
              "1099511627776",
              "--msg-queue-bytes",
              "1099511627776",
              "--max-list-entries",
              "2147483647",
              "--max-list-entry-bytes",
              "2147483646",
              "--max-pending",
              "2147483647",
              "--max-connections-per-user",
              "2147483647",
              "--max-connections",
              "2147483647",
              "--max-incoming-records",
              "2147483647",
              "--max-incoming-records-per-user",
              "2147483647",
              "--max-connect-rate",
              "2147483647",
              "--max-name",
              "2147483646"});
    // Parsing the values is not enough: a client that gets through shows that the hub also serves
    // with them, for instance that no sum or comparison with such a limit turns every connection
    // away.
    auto pClient = ConnectClient("client");
}

TEST_F(HubLifecycleTest, HelpGoesToStandardOutputAndExitsZero)
{
    std::vector<std::string> vecStdout;
    std::string strStderr;
    // Help that was asked for is a result, so it goes to standard output with status 0, whereas
    // the usage errors above leave standard output empty.
    EXPECT_EQ(RunAlone(HubPath(), {"--help"}, vecStdout, strStderr), 0);
    ASSERT_FALSE(vecStdout.empty());
    // Only the start of the first line is fixed, so options can be added to the help without
    // touching this test.
    EXPECT_EQ(vecStdout.front().rfind("Usage: norva-ipc-hub", 0), 0u);
}

struct VersionCase {
    const char* pszName;
    // A function and not a string, so the path is worked out in the test body and not while the
    // parameter table is built.
    std::string (*fnPath)();
    const char* pszProgram;
};

class ProgramVersionTest : public HubLifecycleTest, public ::testing::WithParamInterface<VersionCase> {};

// Whatever else is on the line, as --help: the version needs no hub.
TEST_P(ProgramVersionTest, PrintsTheBuildsVersionAndExitsZero)
{
    std::vector<std::string> vecStdout;
    std::string strStderr;
    // "--bogus" alone is a usage error with status 2 in both programs, so the 0 shows that
    // --version wins over it.
    EXPECT_EQ(RunAlone(GetParam().fnPath(), {"--version", "--bogus"}, vecStdout, strStderr), 0) << strStderr;
    // Comparing the whole vector also rules out any further line: the output is exactly the
    // program's name, a space and the version the test was built with.
    EXPECT_EQ(vecStdout, std::vector<std::string>{std::string(GetParam().pszProgram) + " " + NORVA_PROJECT_VERSION});
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersionTest,
                         ::testing::Values(VersionCase{"Hub", HubPath, "norva-ipc-hub"},
                                           VersionCase{"Client", ClientToolPath, "norva-ipc-client"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Becomes the test's suffix, so a new row needs a name no other row
                             // has.
                             return std::string(info.param.pszName);
                         });

}  // namespace
}  // namespace test
}  // namespace norva
