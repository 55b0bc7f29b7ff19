// norva-ipc-client end to end against a real hub, and its exit statuses.
#include "HubFixture.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

// Runs the client program as a child process and judges it by its exit status, its output lines
// and its standard error. ToolSpec builds the command line, RunTool runs it to its end, and Stderr
// reads back the file kept under the same name. Where messages are checked, a listener starts
// first and the test waits for the hub to log its registration before sending. The statuses
// expected are 0 for success, 1 for a timeout or a hub that cannot be reached, and 2 for a usage
// error.
class ClientToolTest : public CHubTest {
protected:
    // The endpoint's arguments come before vecArgs, so every run in a test is aimed at the same
    // endpoint. strName picks the stderr file: children of one test need different names, or their
    // messages land in one file.
    ChildSpec ToolSpec(const std::vector<std::string>& vecArgs, const std::string& strName)
    {
        ChildSpec spec;
        spec.vecArgv = {ClientToolPath()};
        spec.vecArgv.insert(spec.vecArgv.end(), m_endpoint.ProgramArgs().begin(), m_endpoint.ProgramArgs().end());
        spec.vecArgv.insert(spec.vecArgv.end(), vecArgs.begin(), vecArgs.end());
        spec.strStderrPath = m_scratch.Sub(strName + ".stderr");
        return spec;
    }

    int RunTool(const std::vector<std::string>& vecArgs, const std::string& strName, const std::string& strStdin = "")
    {
        ChildSpec spec = ToolSpec(vecArgs, strName);
        spec.strStdin = strStdin;
        CChildProcess tool(spec);
        // A tool still running at the deadline gives an empty optional and so -1, which is none of
        // the statuses the tests expect; a hang therefore fails the comparison.
        return tool.WaitExit(kDeadline).value_or(-1);
    }

    std::string Stderr(const std::string& strName) const { return ReadWholeFile(m_scratch.Sub(strName + ".stderr")); }
};

TEST_F(ClientToolTest, RegisterAndListenPrintWhatSendAndSendExSend)
{
    StartHub();
    CChildProcess listener(ToolSpec(
        {"--name", "listener", "register", "--type", "chat", "listen", "--count", "2", "--timeout", "30"}, "listener"));
    // The registration has to be in place before the first send. Without this wait the talker
    // could reach the hub first, and the listener would miss "hello" and never get to its count of
    // two.
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:listener Reg msg_type:chat on WhiteList"));

    EXPECT_EQ(RunTool({"--name", "talker", "send", "--type", "chat", "--data", "hello"}, "talker"), 0)
        << Stderr("talker");
    // The bytes go in through standard input because 0xff is not valid UTF-8; the same byte given
    // to send with --data is one of the usage errors in the table below.
    EXPECT_EQ(RunTool({"--name", "binary", "send-ex", "--type", "chat", "--prio", "3", "--data-stdin"}, "binary",
                      std::string("\xff\x01", 2)),
              0)
        << Stderr("binary");

    // The second message completes --count 2, so the listener ends by itself with 0. Its lines are
    // read only after that, when nothing more can be added.
    EXPECT_EQ(listener.WaitExit(kDeadline), 0) << Stderr("listener");
    const std::vector<std::string> vecLine = listener.Lines();
    ASSERT_EQ(vecLine.size(), 2u);
    EXPECT_EQ(BytesMember(ParseJson(vecLine[0]), "data"), std::string(R"({"type":"chat","data":"hello"})"));
    // The hub wraps extended data for a connected client in its JSON envelope, bytes unchanged.
    EXPECT_EQ(StringMember(ParseJson(vecLine[1]), "data"), std::nullopt);
    EXPECT_EQ(BytesMember(ParseJson(vecLine[1]), "data"), std::string("{\"type\":\"chat\",\"data\":\"\xff\\u0001\"}"));
}

// A value is the argument after its option whatever it starts with; so is the text of send-json.
TEST_F(ClientToolTest, ValuesThatLookLikeOptionsOrCommandsAreSentAsTheyAre)
{
    StartHub();
    CChildProcess listener(ToolSpec(
        {"--name", "listener", "register", "--type", "chat", "listen", "--count", "2", "--timeout", "30"}, "listener"));
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:listener Reg msg_type:chat on WhiteList"));

    // "--list" is taken as the value of --data, and --type after it must still be read as an
    // option: the message that arrives has type chat and data "--list".
    EXPECT_EQ(RunTool({"--name", "dash", "send", "--data", "--list", "--type", "chat"}, "dash"), 0) << Stderr("dash");
    EXPECT_EQ(RunTool({"--name", "word", "send-json", R"({"type":"chat","data":"list"})"}, "word"), 0)
        << Stderr("word");

    EXPECT_EQ(listener.WaitExit(kDeadline), 0) << Stderr("listener");
    const std::vector<std::string> vecLine = listener.Lines();
    ASSERT_EQ(vecLine.size(), 2u);
    EXPECT_EQ(BytesMember(ParseJson(vecLine[0]), "data"), std::string(R"({"type":"chat","data":"--list"})"));
    EXPECT_EQ(BytesMember(ParseJson(vecLine[1]), "data"), std::string(R"({"type":"chat","data":"list"})"));
}

TEST_F(ClientToolTest, ListenThatTimesOutBeforeTheCountExitsOne)
{
    StartHub();
    // Nobody sends anything, so the count of 1 cannot be reached and the timeout decides. The
    // value 0.2 also shows that a fraction is accepted.
    EXPECT_EQ(RunTool({"--name", "waiter", "listen", "--count", "1", "--timeout", "0.2"}, "waiter"), 1);
    EXPECT_NE(Stderr("waiter").find("timed out"), std::string::npos);
}

TEST_F(ClientToolTest, NoHubMeansExitOne)
{
    // No StartHub here, on purpose. The address in the message must be the fixture's own, which
    // shows that the tool tried the endpoint it was given.
    EXPECT_EQ(RunTool({"send-json", "{}"}, "lonely"), 1);
    EXPECT_NE(Stderr("lonely").find("cannot connect to " + m_endpoint.Address()), std::string::npos)
        << Stderr("lonely");
}

// Each parameter is what follows the endpoint's arguments; an empty vector is a call without a
// command.
class ClientToolUsageTest : public ClientToolTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ClientToolUsageTest, ExitsTwoWithoutConnecting)
{
    // The hub runs although the tool must not reach it: a tool that connected before checking its
    // arguments would then leave a connect line in the log, which the last check counts.
    StartHub();
    EXPECT_EQ(RunTool(GetParam(), "tool"), 2);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(Stderr("tool").rfind("norva-ipc-client: ", 0), 0u);
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify"), 0u);
}

// A word that is no option is named as such, apart from an option the tool does not know.
TEST_F(ClientToolTest, UsageErrorsTellAStrayArgumentFromAnUnknownOption)
{
    // The second member is the message without the program's prefix, which the comparison adds. An
    // error found after a command names that command, as "--bogus" alone and after register show;
    // list takes one argument, so only 'b' is stray.
    const std::vector<std::pair<std::vector<std::string>, std::string>> vecCases = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"send", "--type", "t", "stray"}, "unexpected argument 'stray' for send"},
        {{"register", "--bogus"}, "unknown option '--bogus' for register"},
        {{"send-json", "{}", "stray"}, "unexpected argument 'stray' for send-json"},
        {{"list", "a", "b"}, "unexpected argument 'b' for list"},
    };
    for (size_t nCase = 0; nCase < vecCases.size(); ++nCase) {
        // One name per case, usage0 to usage5, keeps each run's messages in a file of their own.
        const std::string strName = "usage" + std::to_string(nCase);
        EXPECT_EQ(RunTool(vecCases[nCase].first, strName), 2);
        // The first line alone; Windows ends it with CR LF.
        const std::string strStderr = Stderr(strName);
        // Without a line end find_first_of returns npos, and substr then yields the whole text.
        EXPECT_EQ(strStderr.substr(0, strStderr.find_first_of("\r\n")), "norva-ipc-client: " + vecCases[nCase].second)
            << strStderr;
    }
}

// The rows cover a missing command, a missing value or text, two sources for the data, a file that
// cannot be read, text that is not UTF-8, and numbers out of range or not numeric. 2147483648 is
// one more than a signed 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, ClientToolUsageTest,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"frobnicate"}, std::vector<std::string>{"--name"},
        std::vector<std::string>{"send"},
        std::vector<std::string>{"send", "--type", "t", "--data", "a", "--data-stdin"},
        std::vector<std::string>{"send", "--type", "t", "--data-file", "/nonexistent/file"},
        std::vector<std::string>{"send", "--type", "t", "--data", "\xff"}, std::vector<std::string>{"send-json"},
        std::vector<std::string>{"send-ex", "--type", "t", "--prio", "2147483648"},
        std::vector<std::string>{"register", "--qps", "-1"}, std::vector<std::string>{"register", "--bogus"},
        std::vector<std::string>{"listen", "--count", "0"}, std::vector<std::string>{"listen", "--timeout", "0"},
        std::vector<std::string>{"listen", "--timeout", "soon"}));

}  // namespace
}  // namespace test
}  // namespace norva
