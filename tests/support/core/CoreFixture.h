// One fixture for the core's unit tests: a fresh core object against the fake
// transport and monitor, a log capture, and a worker driven tick by tick on the
// test thread (msleep is counted, never slept).
#ifndef NORVA_TEST_CORE_FIXTURE_H
#define NORVA_TEST_CORE_FIXTURE_H

#include "FakeMonitor.h"
#include "FakeTransport.h"
#include "IpcPrivateProbe.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norva {
namespace test {

// A virtual client that records what it receives.
class CRecordingClient : public CIpcClientPriIntf {
public:
    struct Data {
        unsigned int nDataType;
        std::string strBytes;
    };
    explicit CRecordingClient(const std::string& strName) { strClientName = strName; }
    void IpcRecvMsg(const IpcMsgInfo& msg) override;
    void IpcRecvData(unsigned int nDataType, const char* pData, int nLen) override;

    std::vector<IpcMsgInfo> vecMsg;
    std::vector<Data> vecData;
    std::function<void()> fnOnReceive;  // runs inside each receive
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    norva::CIpcPrivate& Core() { return *m_pCore; }
    fake::CFakeTransport& Transport() { return fake::CFakeTransport::Instance(); }
    fake::CLogCapture& Log() { return *m_pLog; }

    // Hands the start record to the fake transport (so its callbacks can be
    // invoked) without starting the worker.
    void InstallCallbacks();
    // Creates the monitor instance; it is removed at tear-down.
    void CreateMonitor(bool bResourceLimited);
    // Runs the worker loop on the test thread for exactly nTicks ticks.
    void RunTicks(uint64_t nTicks);
    // msleep calls since set-up, and their arguments.
    uint64_t Sleeps() const { return m_nSleeps; }
    const std::vector<uint64_t>& SleepArgs() const { return m_vecSleepArg; }

    // Shorthand for the transport's connection callbacks.
    void ConnectIpc(uintptr_t nId, const std::string& strName);
    void DisconnectIpc(uintptr_t nId, const std::string& strName);
    norva::IpcClientInfo* FindClient(const std::string& strName);

private:
    norva::CIpcPrivate* m_pCore = nullptr;
    std::unique_ptr<fake::CLogCapture> m_pLog;
    bool m_bMonitor = false;
    std::atomic<uint64_t> m_nSleeps{0};
    uint64_t m_nStopAfter = 0;
    std::vector<uint64_t> m_vecSleepArg;
};

}  // namespace test
}  // namespace norva

#endif
