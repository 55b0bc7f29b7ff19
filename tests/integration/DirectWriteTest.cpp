// The three-argument WriteToClient from a host in the test process: the bytes go
// to every connected client of the name at once, past the queue.
#include "ScratchDir.h"
#include "TestClient.h"
#include "TestEndpoint.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

#include <norvaIpc/Ipc.h>

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

class DirectWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pIpc = CSingleton<CIpc>::NewInstance();
        ASSERT_TRUE(m_pIpc->StartIPCServer());
        CMtIntf::Collect();  // counts from here
    }

    void TearDown() override
    {
        COnlineClientConf::SetQueueSizeRatio(-1.0);
        m_pIpc->StopIPCServer();
        CSingleton<CIpc>::RemoveInstance();
    }

    CScratchDir m_scratch;
    CTestEndpoint m_endpoint{m_scratch};  // the test's host serves there
    CIpc* m_pIpc = nullptr;
};

TEST_F(DirectWriteTest, ReachesAConnectedClientAtOnceAndPastTheQueue)
{
    CTestClient target;
    ASSERT_EQ(target.Connect("target"), 0);
    // A queue that takes nothing: only a write that bypasses it can arrive.
    COnlineClientConf::SetQueueSizeRatio(0.0);
    EXPECT_TRUE(m_pIpc->WriteToClient("host", "target", "queued", "discarded"));

    const std::string strBytes("raw \x01\xff bytes", 12);
    EXPECT_TRUE(m_pIpc->WriteToClient("host", "target", strBytes));
    std::map<std::string, std::string> mapReport = CMtIntf::Collect();
    EXPECT_EQ(mapReport["ipc_send_count"], "1");  // sent before the call returned
    EXPECT_EQ(mapReport["ipc_msg_list_drop"], "1");
    EXPECT_EQ(target.NextMessage(), strBytes);
}

TEST_F(DirectWriteTest, ReachesEveryClientOfTheName)
{
    CTestClient first;
    CTestClient second;
    CTestClient other;
    ASSERT_EQ(first.Connect("twin"), 0);
    ASSERT_EQ(second.Connect("twin"), 0);
    ASSERT_EQ(other.Connect("other"), 0);

    EXPECT_TRUE(m_pIpc->WriteToClient("host", "twin", "to both"));
    EXPECT_EQ(first.NextMessage(), std::string("to both"));
    EXPECT_EQ(second.NextMessage(), std::string("to both"));
    EXPECT_TRUE(m_pIpc->WriteToClient("host", "other", "marker"));
    EXPECT_EQ(other.NextMessage(), std::string("marker"));  // nothing of the twins' came first
}

TEST_F(DirectWriteTest, FailsForANameNoClientHas)
{
    CTestClient target;
    ASSERT_EQ(target.Connect("target"), 0);
    EXPECT_FALSE(m_pIpc->WriteToClient("host", "nobody", "lost"));
    EXPECT_EQ(CMtIntf::Collect().count("ipc_send_count"), 0u);
}

}  // namespace
}  // namespace test
}  // namespace norva
