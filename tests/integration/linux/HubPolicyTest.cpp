// The policy over the real transport, with two real users: the hub and an
// in-test client run as root, the peer is the client tool run wholly as another
// user. Needs root, to switch users.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace norva {
namespace test {
namespace {

// Any uid but 0 would do: kPolicy lists only user 0, so this peer falls outside each of its rules.
constexpr uid_t kPeerUid = 65533;
constexpr gid_t kPeerGid = 65533;

// The engine's name and the commands are root's; a credential event reaches root only.
constexpr const char* kPolicy = R"({
  "names": [{"name": "engine", "users": [0]}],
  "send": [{"prefix": "T_CMD_", "users": [0]}],
  "receive": [{"type": "T_EVT_CREDENTIAL", "users": [0]}]
})";

// Each test plays the peer's tool, denied by the rules, against clients inside the test, which are
// root and so pass them. A refusal is looked for in up to three places: the tool's exit status,
// the hub's log and the exception counters in its stats.
class HubPolicyTest : public CHubTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "switching users needs root";
        }
        // Others pass through the scratch directory (mkdtemp made it 0700), not list it.
        ASSERT_EQ(chmod(m_scratch.Path().c_str(), 0711), 0);
        WritePolicy(kPolicy);
    }

    void WritePolicy(const std::string& strText)
    {
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before a test starts the hub or asks it to reload.
        std::ofstream(PolicyPath(), std::ios::trunc) << strText;
        ASSERT_EQ(chmod(PolicyPath().c_str(), 0644), 0);
    }

    std::string PolicyPath() const { return m_scratch.Sub("policy.json"); }

    void StartPolicyHub()
    {
        // Without --allow-uid the socket's modes would stop the peer before a policy rule could
        // decide anything.
        StartHub({"--monitor", "--allow-uid", std::to_string(kPeerUid), "--policy", PolicyPath()});
    }

    // The client tool as the peer user: its arguments after the name and the endpoint.
    std::unique_ptr<CChildProcess> StartToolAsPeer(const std::string& strName, const std::vector<std::string>& vecArgs)
    {
        return StartTool(strName, vecArgs, kPeerUid);
    }

    // A negative nUid leaves the spec's ids at their defaults, so the tool stays root like the
    // test; from 0 up it runs as that user with kPeerGid.
    std::unique_ptr<CChildProcess> StartTool(const std::string& strName, const std::vector<std::string>& vecArgs,
                                             int64_t nUid)
    {
        ChildSpec spec;
        spec.vecArgv = {ClientToolPath(), "--name", strName, "--runtime-dir", m_endpoint.RuntimeDir()};
        spec.vecArgv.insert(spec.vecArgv.end(), vecArgs.begin(), vecArgs.end());
        // One path serves each tool of a test, so ToolStderr() is not tied to a single process.
        spec.strStderrPath = m_scratch.Sub("tool.stderr");
        if (nUid >= 0) {
            spec.nUid = nUid;
            spec.nGid = kPeerGid;
        }
        return std::make_unique<CChildProcess>(spec);
    }

    int RunToolAsPeer(const std::string& strName, const std::vector<std::string>& vecArgs)
    {
        // The temporary child lives until WaitExit returns. A tool still running at the deadline
        // gives -1, which matches neither of the statuses the tests expect, 0 and 1.
        return StartToolAsPeer(strName, vecArgs)->WaitExit(kDeadline).value_or(-1);
    }

    std::string ToolStderr() const { return ReadWholeFile(m_scratch.Sub("tool.stderr")); }

    bool MonitorGot(const std::string& strSrc, const std::string& strData)
    {
        return m_pHub
            ->WaitForJsonLine([&](const rapidjson::Value& line) { return IsMonitorMsg(line, strSrc, strData); })
            .has_value();
    }

    // Waits for a stats line where the counter has left 0 and returns that line's value, or 0 when
    // the wait yields none. Comparing with 1 therefore catches a refusal that was not counted as
    // well as one already counted twice.
    uint64_t ExceptionTotal(const std::string& strName)
    {
        const std::optional<StatsLine> stats =
            m_pHub->WaitForStats([&](const StatsLine& line) { return line.Exception(strName) > 0; });
        return stats ? stats->Exception(strName) : 0;
    }
};

TEST_F(HubPolicyTest, ANameTheRuleDeniesIsRefusedBeforeAnyCallback)
{
    StartPolicyHub();
    EXPECT_EQ(RunToolAsPeer("engine", {"send-json", PlainText("chat", "hi")}), 1);
    EXPECT_TRUE(m_pHub->WaitForLog("refused the name \"engine\" to uid " + std::to_string(kPeerUid)));
    EXPECT_EQ(ExceptionTotal("ipc_name_refused"), 1u);
    // The same name is root's, and another name is the peer's.
    auto pEngine = ConnectClient("engine");
    EXPECT_EQ(RunToolAsPeer("ui-tray", {"send-json", PlainText("chat", "hi")}), 0) << ToolStderr();
    EXPECT_TRUE(MonitorGot("ui-tray", PlainText("chat", "hi")));
    // Exactly one: root's own connect above. A second would mean that the refused peer had reached
    // the callback too.
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify : engine"), 1u);
    // The ui-tray message was sent after the refused attempt and has already been seen. pEngine is
    // still connected, so its departure cannot add a line here.
    for (const std::string& strLine : m_pHub->Process().Lines()) {
        EXPECT_EQ(strLine.find("\"data_type\":0,\"data\":\"engine\""), std::string::npos) << strLine;
    }
}

TEST_F(HubPolicyTest, ATypeTheRuleDeniesToTheSenderIsDroppedBeforeRouting)
{
    StartPolicyHub();
    // The drop is not reported to the sender: the tool exits 0 although the first of its two
    // messages goes nowhere. T_CMD_STOP begins with T_CMD_, which the policy leaves to user 0; no
    // send rule covers T_EVT_STATUS.
    EXPECT_EQ(RunToolAsPeer("ui-tray",
                            {"send-json", PlainText("T_CMD_STOP", "x"), "send-json", PlainText("T_EVT_STATUS", "y")}),
              0)
        << ToolStderr();
    // Sent second by the same tool, so once it shows up the denied message should have had its
    // turn.
    EXPECT_TRUE(MonitorGot("ui-tray", PlainText("T_EVT_STATUS", "y")));
    EXPECT_EQ(ExceptionTotal("ipc_send_refused"), 1u);
    EXPECT_TRUE(m_pHub->WaitForLog("policy: dropped a message of type T_CMD_STOP from ui-tray"));
    // These are the hub's standard output lines, not its log, where the drop itself names
    // T_CMD_STOP.
    for (const std::string& strLine : m_pHub->Process().Lines()) {
        EXPECT_EQ(strLine.find("T_CMD_STOP"), std::string::npos) << strLine;
    }
}

TEST_F(HubPolicyTest, AReceiverTheRuleDeniesIsSkippedWhateverItsLists)
{
    StartPolicyHub();
    // With --count 1 the listener ends after one message, so a credential that slipped through
    // would take the place of T_EVT_STATUS.
    std::unique_ptr<CChildProcess> pListener = StartToolAsPeer(
        "ui-tray", {"register", "--type", "T_EVT_CREDENTIAL", "--type", "T_EVT_STATUS", "listen", "--count", "1"});
    // Sending before the hub has taken the registration could lose the message the listener waits
    // for.
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:ui-tray Reg msg_type:T_EVT_STATUS"));
    auto pRootListener = ConnectClient("engine");
    // The counterpart to the peer: the same type registered by user 0, whom the rule lets receive
    // it.
    Register(*pRootListener, "engine", Registration{false, true, {}, {"T_EVT_CREDENTIAL"}});
    auto pSender = ConnectClient("agent");
    // The credential goes first on purpose; in the other order the listener could have left before
    // it was routed.
    ASSERT_EQ(pSender->Ipc().SendData(PlainText("T_EVT_CREDENTIAL", "secret")), 0);
    ASSERT_EQ(pSender->Ipc().SendData(PlainText("T_EVT_STATUS", "fine")), 0);
    EXPECT_EQ(pListener->WaitExit(kDeadline), 0) << ToolStderr();
    const std::vector<std::string> vecLine = pListener->Lines();
    ASSERT_EQ(vecLine.size(), 1u);
    EXPECT_NE(vecLine[0].find("T_EVT_STATUS"), std::string::npos) << vecLine[0];
    EXPECT_EQ(pRootListener->NextMessage(), PlainText("T_EVT_CREDENTIAL", "secret"));
    EXPECT_EQ(ExceptionTotal("ipc_receive_refused"), 1u);
}

TEST_F(HubPolicyTest, ListShowsTheClientsToRootAndIsRefusedToAnotherUser)
{
    StartPolicyHub();
    // The long timeout keeps ui-tray connected while both list queries run.
    std::unique_ptr<CChildProcess> pListener = StartToolAsPeer("ui-tray", {"listen", "--timeout", "20"});
    ASSERT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : ui-tray"));

    // No rule reserves the name ui-asker, so the exit status 1 comes from the query and not from
    // the name.
    EXPECT_EQ(RunToolAsPeer("ui-asker", {"list"}), 1);
    EXPECT_NE(ToolStderr().find("the hub refused the list"), std::string::npos) << ToolStderr();
    EXPECT_TRUE(m_pHub->WaitForLog("refused a list query of uid " + std::to_string(kPeerUid)));
    EXPECT_EQ(ExceptionTotal("ipc_introspect_refused"), 1u);

    std::unique_ptr<CChildProcess> pRoot = StartTool("root-asker", {"list", "ui-tray"}, -1);
    ASSERT_EQ(pRoot->WaitExit(kDeadline), 0) << ToolStderr();
    const std::vector<std::string> vecLine = pRoot->Lines();
    ASSERT_EQ(vecLine.size(), 1u);
    const std::string strExpected = "\"name\":\"ui-tray\",\"virtual\":false,";
    EXPECT_NE(vecLine[0].find(strExpected), std::string::npos) << vecLine[0];
    // The ids must be those of the real process: the pid of the started child, then 65533 for both
    // uid and gid.
    EXPECT_NE(vecLine[0].find("\"pid\":" + std::to_string(pListener->Pid()) + ",\"uid\":" + std::to_string(kPeerUid) +
                              ",\"gid\":" + std::to_string(kPeerGid)),
              std::string::npos)
        << vecLine[0];
}

// A reload that fails keeps the policy in force; one that loads applies to the
// next HELLO.
TEST_F(HubPolicyTest, SighupReloadsThePolicyAndABrokenFileKeepsTheOldOne)
{
    StartPolicyHub();
    // Cut off inside the array, so it cannot be parsed as JSON.
    WritePolicy("{\"names\": [");
    SendReloadRequest(m_pHub->Process());
    // The reload is asynchronous. Without this wait the tool could connect before the broken file
    // was even read, and its refusal would prove nothing.
    ASSERT_TRUE(m_pHub->WaitForLog("the policy in force stays: policy " + PolicyPath() + ": is not one JSON value"));
    EXPECT_EQ(RunToolAsPeer("engine", {"send-json", PlainText("chat", "hi")}), 1);

    // An empty object has no names rule, so "engine" is open to the peer: the same command that
    // gave 1 now gives 0, with the hub still running.
    WritePolicy("{}");
    SendReloadRequest(m_pHub->Process());
    ASSERT_TRUE(m_pHub->WaitForLog("reloaded the policy " + PolicyPath()));
    EXPECT_EQ(RunToolAsPeer("engine", {"send-json", PlainText("chat", "hi")}), 0) << ToolStderr();
    EXPECT_TRUE(MonitorGot("engine", PlainText("chat", "hi")));
}

}  // namespace
}  // namespace test
}  // namespace norva
