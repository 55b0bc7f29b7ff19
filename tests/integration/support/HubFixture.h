// The fixture of the hub's integration tests: a scratch directory with the
// runtime directory and the log, a hub process, and in-test clients whose
// registrations are known to have taken effect.
#ifndef NORVA_IT_HUB_FIXTURE_H
#define NORVA_IT_HUB_FIXTURE_H

#include "HubProcess.h"
#include "ScratchDir.h"
#include "TestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norva {
namespace it {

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
    void SetUp() override;
    // A hub that still runs must go down cleanly: exit status 0, also under the sanitizers.
    void TearDown() override;

    // Starts a hub on the scratch runtime directory and waits for its ready line.
    CHubProcess& StartHub(const std::vector<std::string>& vecArgs = {},
                          const std::vector<std::pair<std::string, std::string>>& vecEnv = {});
    std::string SocketPath() const;
    std::unique_ptr<CTestClient> ConnectClient(const std::string& strName);
    // Sends the request and returns once the hub has logged every item of it.
    void Register(CTestClient& client, const std::string& strName, const Registration& registration);

    CScratchDir m_scratch;
    std::string m_strRuntimeDir;
    std::string m_strLogFile;
    std::unique_ptr<CHubProcess> m_pHub;
};

}  // namespace it
}  // namespace norva

#endif
