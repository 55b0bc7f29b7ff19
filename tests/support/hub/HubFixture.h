// The fixture of the hub's integration tests: a scratch directory for the log
// (and on POSIX the runtime directory), a hub process, and in-test clients whose
// registrations are known to have taken effect.
#ifndef NORVA_TEST_HUB_FIXTURE_H
#define NORVA_TEST_HUB_FIXTURE_H

#include "HubProcess.h"
#include "ScratchDir.h"
#include "TestClient.h"
#include "TestEndpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norva {
namespace test {

struct Registration {
    bool bBlack = false;
    bool bReg = true;
    std::vector<std::string> vecClient;
    std::vector<std::string> vecType;
};

// The plain-data text {"type":T,"data":D} a client sends.
std::string PlainText(const std::string& strType, const std::string& strData);

class CHubTest : public ::testing::Test {
protected:
    // A hub that still runs must go down cleanly: exit status 0, also under the sanitizers.
    void TearDown() override;

    // Starts a hub on the test's endpoint and waits for its ready line.
    CHubProcess& StartHub(const std::vector<std::string>& vecArgs = {},
                          const std::vector<std::pair<std::string, std::string>>& vecEnv = {});
    std::unique_ptr<CTestClient> ConnectClient(const std::string& strName);
    // Sends the request and returns once the hub has logged every item of it.
    void Register(CTestClient& client, const std::string& strName, const Registration& registration);

    CScratchDir m_scratch;
    CTestEndpoint m_endpoint{m_scratch};
    std::string m_strLogFile = m_scratch.Sub("hub.log");
    std::unique_ptr<CHubProcess> m_pHub;
};

}  // namespace test
}  // namespace norva

#endif
