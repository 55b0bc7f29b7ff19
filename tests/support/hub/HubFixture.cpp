/*
 * Brings up one hub per test and makes sure it has acted on a registration before the test sends
 * traffic. StartHub comes first, because Register reads the log of the hub held in m_pHub.
 * Register then compares log counts from before and after its request, and TearDown stops whatever
 * hub still runs.
 */
#include "HubFixture.h"

#include "common/JsonText.h"

namespace norva {
namespace test {

namespace {

// The hub's log line for each item of a registration.
std::vector<std::string> RegistrationLogLines(const std::string& strName, const Registration& registration)
{
    const std::string strPrefix = "ipc client:" + strName + (registration.bReg ? " Reg " : " UnReg ");
    const char* pszList = registration.bBlack ? " on BlackList" : " on WhiteList";
    // Client "a" registering type "x" on the black list gives "ipc client:a Reg msg_type:x on
    // BlackList". The text must match the hub's own wording, or Register waits in vain.
    const auto fnLine = [&](const char* pszKind, const std::string& strItem) {
        std::string strLine = strPrefix;
        strLine.append(pszKind).append(strItem).append(pszList);
        return strLine;
    };
    std::vector<std::string> vecLine;
    vecLine.reserve(registration.vecType.size() + registration.vecClient.size());
    for (const std::string& strType : registration.vecType) {
        vecLine.push_back(fnLine("msg_type:", strType));
    }
    for (const std::string& strClient : registration.vecClient) {
        vecLine.push_back(fnLine("client_name:", strClient));
    }
    return vecLine;
}

}  // namespace

std::string PlainText(const std::string& strType, const std::string& strData)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("type");
    // The explicit length keeps a NUL byte inside the text from ending it early.
    writer.String(strType.c_str(), static_cast<rapidjson::SizeType>(strType.size()));
    writer.Key("data");
    writer.String(strData.c_str(), static_cast<rapidjson::SizeType>(strData.size()));
    writer.EndObject();
    return buffer.GetString();
}

void CHubTest::TearDown()
{
    // A test that ended its hub itself is left alone. A hub still running at Stop's deadline
    // yields no status, which differs from 0 and fails the test too.
    if (m_pHub && !m_pHub->Process().HasExited()) {
        EXPECT_EQ(m_pHub->Stop(), 0) << "hub stderr: " << ReadWholeFile(m_scratch.Sub("hub.stderr"));
    }
}

CHubProcess& CHubTest::StartHub(const std::vector<std::string>& vecArgs,
                                const std::vector<std::pair<std::string, std::string>>& vecEnv)
{
    HubLaunch launch;
    launch.vecEndpointArgs = m_endpoint.ProgramArgs();
    launch.strLogFile = m_strLogFile;
    launch.vecArgs = vecArgs;
    launch.vecEnv = vecEnv;
    launch.strStderrPath = m_scratch.Sub("hub.stderr");
    m_pHub = std::make_unique<CHubProcess>(launch);
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
    // The test goes on after a failure here.
    EXPECT_EQ(m_pHub->WaitReady(), m_endpoint.Address()) << "hub stderr: " << ReadWholeFile(launch.strStderrPath);
    return *m_pHub;
}

std::unique_ptr<CTestClient> CHubTest::ConnectClient(const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    EXPECT_EQ(pClient->Connect(strName), 0) << "client " << strName;
    return pClient;
}

void CHubTest::Register(CTestClient& client, const std::string& strName, const Registration& registration)
{
    const std::vector<std::string> vecLine = RegistrationLogLines(strName, registration);
    std::vector<size_t> vecEarlier;
    vecEarlier.reserve(vecLine.size());
    // Counted before sending, because an earlier registration may have logged the same line: with
    // 2 already there, the wait below is for a third.
    for (const std::string& strLine : vecLine) {
        vecEarlier.push_back(m_pHub->LogCount(strLine));
    }
    // A failed send leaves Register at once, so the waits for lines that cannot come are skipped.
    // The calling test itself carries on.
    ASSERT_EQ(client.Ipc().SendRegister(ksu::CTransportClient::BuildRegisterRequest(
                  registration.bBlack, registration.bReg, registration.vecClient, registration.vecType, -1)),
              0);
    for (size_t i = 0; i < vecLine.size(); ++i) {
        EXPECT_TRUE(m_pHub->WaitForLog(vecLine[i], vecEarlier[i] + 1)) << vecLine[i];
    }
}

}  // namespace test
}  // namespace norva
