// A host's exception and the library's C++ interface, with the library as the
// host loads it (on Windows the DLL with the shared runtime): thrown by a
// receiver in the host's module, it unwinds through the library's frames to the
// host's own try, or is caught inside the library on the worker.
#include "ScratchDir.h"
#include "TestEndpoint.h"
#include "Wait.h"
#include "platform/NorvaMt.h"

#include <norvaIpc/Ipc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace norva {
namespace test {
namespace {

class CThrowingReceiver : public CIpcClientPriIntf {
public:
    explicit CThrowingReceiver(const std::string& strName) { strClientName = strName; }
    void IpcRecvMsg(const IpcMsgInfo&) override
    {
        ++m_nCalls;
        throw std::runtime_error("host fault");
    }
    void IpcRecvData(unsigned int, const char*, int) override { ++m_nCalls; }

    std::atomic<int> m_nCalls{0};
};

class CCountingReceiver : public CIpcClientPriIntf {
public:
    explicit CCountingReceiver(const std::string& strName) { strClientName = strName; }
    void IpcRecvMsg(const IpcMsgInfo&) override { ++m_nCalls; }

    std::atomic<int> m_nCalls{0};
};

class HostExceptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pIpc = CSingleton<CIpc>::NewInstance();
        ASSERT_TRUE(m_pIpc->RegVirtualClient(&m_thrower));
        ASSERT_TRUE(m_pIpc->RegVirtualClient(&m_after));
        ASSERT_TRUE(m_pIpc->StartIPCServer());
    }

    void TearDown() override
    {
        m_pIpc->StopIPCServer();
        CSingleton<CIpc>::RemoveInstance();
    }

    CScratchDir m_scratch;
    CTestEndpoint m_endpoint{m_scratch};
    CThrowingReceiver m_thrower{"thrower"};
    CCountingReceiver m_after{"after"};
    CIpc* m_pIpc = nullptr;
};

TEST_F(HostExceptionTest, AReceiversExceptionReachesTheHostsTryAroundADirectWrite)
{
    try {
        m_pIpc->WriteToClient("host", "thrower", "bytes");
        ADD_FAILURE() << "WriteToClient returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "host fault");
    }
    EXPECT_EQ(m_thrower.m_nCalls, 1);
    // The table's lock was let go on the way out.
    EXPECT_TRUE(m_pIpc->WriteToClient("host", "after", "bytes"));
    EXPECT_EQ(m_after.m_nCalls, 1);
}

TEST_F(HostExceptionTest, OnTheWorkerTheLibraryCatchesItAndTheNextReceiverGetsTheMessage)
{
    const uint64_t nBefore = CMtIntf::ExceptionTotals()["virtual_client_exception"];
    m_pIpc->SendIpcMsg("host", "T", "d");
    EXPECT_TRUE(WaitUntil([&] { return m_after.m_nCalls == 1; }));
    EXPECT_EQ(m_thrower.m_nCalls, 1);
    EXPECT_EQ(CMtIntf::ExceptionTotals()["virtual_client_exception"], nBefore + 1);
    m_pIpc->SendIpcMsg("host", "T", "again");
    EXPECT_TRUE(WaitUntil([&] { return m_after.m_nCalls == 2; }));
}

}  // namespace
}  // namespace test
}  // namespace norva
