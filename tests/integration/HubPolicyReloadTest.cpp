// The policy file's life in the hub, as one user sees it on every platform: a
// file that does not load keeps the hub from starting, a reload request reloads
// it or keeps the policy in force, and list shows who is connected.
#include "HubLifecycleFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norva {
namespace test {
namespace {

// Runs the hub with policy files written to the scratch directory and reads the outcome from exit
// statuses, standard error and the log. The tests share one path, so a reload is tried by
// overwriting the file and then sending the request to the running hub. The waits on the log after
// each request keep the steps apart: the next version is written only once the hub has reported on
// the one before. The last test runs the client tool's list command instead and checks its output.
class HubPolicyReloadTest : public HubLifecycleTest {
protected:
    std::string WritePolicy(const std::string& strText)
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is returned and a hub can read it.
        std::ofstream(PolicyPath(), std::ios::binary | std::ios::trunc) << strText;
        return PolicyPath();
    }

    std::string PolicyPath() const { return m_scratch.Sub("policy.json"); }
};

TEST_F(HubPolicyReloadTest, APolicyThatDoesNotLoadKeepsTheHubFromStarting)
{
    // The second case is well-formed to a parser that lets repeated keys pass, so the hub has to
    // look for duplicates itself.
    const std::vector<std::pair<std::string, std::string>> vecCase = {
        {"{\"unlisted_names\":\"maybe\"}", "\"unlisted_names\" is neither \"allow\" nor \"deny\""},
        {"{\"names\":[],\"names\":[]}", "has the key \"names\" twice"}};
    for (const auto& test : vecCase) {
        std::vector<std::string> vecArgs = m_endpoint.ProgramArgs();
        vecArgs.insert(vecArgs.end(), {"--policy", WritePolicy(test.first)});
        std::vector<std::string> vecStdout;
        std::string strStderr;
        EXPECT_EQ(RunAlone(HubPath(), vecArgs, vecStdout, strStderr), 1);
        // Nothing on standard output means the hub failed before it announced that it was ready.
        EXPECT_TRUE(vecStdout.empty());
        EXPECT_NE(strStderr.find("norva-ipc-hub: policy " + PolicyPath() + ": " + test.second), std::string::npos)
            << strStderr;
    }
    std::vector<std::string> vecArgs = m_endpoint.ProgramArgs();
    // This file is never written. It covers a policy that cannot be read, as opposed to one with
    // wrong contents.
    vecArgs.insert(vecArgs.end(), {"--policy", m_scratch.Sub("absent.json")});
    std::vector<std::string> vecStdout;
    std::string strStderr;
    EXPECT_EQ(RunAlone(HubPath(), vecArgs, vecStdout, strStderr), 1);
    EXPECT_NE(strStderr.find("absent.json: cannot be read"), std::string::npos) << strStderr;
}

TEST_F(HubPolicyReloadTest, AReloadWithoutAPolicyIsLoggedAndChangesNothing)
{
    StartHub({"--monitor"});
    SendReloadRequest(m_pHub->Process());
    EXPECT_TRUE(m_pHub->WaitForLog("reload asked for: no policy file, nothing to reload"));
    // A new client that gets in after the request shows that the hub is still running and serving.
    auto pClient = ConnectClient("after");
    EXPECT_TRUE(m_pHub->WaitForLog("New ClientConnectNotify : after"));
}

TEST_F(HubPolicyReloadTest, AFileThatFailsOnReloadKeepsThePolicyInForce)
{
    StartHub({"--monitor", "--policy", WritePolicy("{}")});
    // An empty array is valid JSON but not an object, so the reload fails on the file's form.
    WritePolicy("[]");
    SendReloadRequest(m_pHub->Process());
    EXPECT_TRUE(m_pHub->WaitForLog("the policy in force stays: policy " + PolicyPath() + ": is not a JSON object"));
    EXPECT_NE(m_pHub->Log().find("ERROR"), std::string::npos);
    // A good file after the failed one shows that a failed reload does not block later ones.
    WritePolicy("{\"unlisted_names\":\"allow\"}");
    SendReloadRequest(m_pHub->Process());
    EXPECT_TRUE(m_pHub->WaitForLog("reloaded the policy " + PolicyPath()));
}

TEST_F(HubPolicyReloadTest, ListPrintsEveryClientAndTheToolItself)
{
    StartHub({"--monitor"});
    auto pClient = ConnectClient("scanner");
    std::vector<std::string> vecArgs = m_endpoint.ProgramArgs();
    vecArgs.insert(vecArgs.end(), {"--name", "asker", "list"});
    std::vector<std::string> vecStdout;
    std::string strStderr;
    ASSERT_EQ(RunAlone(ClientToolPath(), vecArgs, vecStdout, strStderr), 0) << strStderr;
    // The monitor, the scanner and the tool, which connects as a client itself. pClient must stay
    // alive until here, or the scanner would be missing.
    ASSERT_EQ(vecStdout.size(), 3u);
    std::vector<std::string> vecName;
    for (const std::string& strLine : vecStdout) {
        const rapidjson::Document line = ParseJson(strLine);
        ASSERT_TRUE(line.IsObject()) << strLine;
        vecName.push_back(StringMember(line, "name").value_or(""));
        // The monitor is a virtual client inside the hub, so its entry alone has no pid. The name
        // was added just above, which makes back() the name of this line.
        EXPECT_EQ(line.HasMember("pid"), vecName.back() != "hub-monitor") << strLine;
    }
    // Comparing the vectors also fixes the order: the monitor first, then the clients as they
    // connected.
    EXPECT_EQ(vecName, (std::vector<std::string>{"hub-monitor", "scanner", "asker"}));
}

}  // namespace
}  // namespace test
}  // namespace norva
