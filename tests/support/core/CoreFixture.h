// One fixture for the core's unit tests: a fresh core object against the fake
// transport and monitor, a log capture, and a worker driven turn by turn on the
// test thread (its msleep is counted, never slept; other threads sleep).
#ifndef NORVA_TEST_CORE_FIXTURE_H
#define NORVA_TEST_CORE_FIXTURE_H

#include "FakeMonitor.h"
#include "FakeTransport.h"
#include "IpcPrivate.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// A start whose listen fails: the core hands its start record to the fake
// transport (so its callbacks can be invoked) and reads its limit settings, here
// the ones given (name, value) for the start only, and starts no worker.
void StartWithoutWorker(norva::CIpcPrivate& core, const std::map<std::string, std::string>& mapSetting = {});

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    norva::CIpcPrivate& Core() { return *m_pCore; }
    fake::CFakeTransport& Transport() { return fake::CFakeTransport::Instance(); }
    fake::CLogCapture& Log() { return *m_pLog; }

    void StartWithoutWorker() { test::StartWithoutWorker(Core()); }
    void StartWithSettings(const std::map<std::string, std::string>& mapSetting)
    {
        test::StartWithoutWorker(Core(), mapSetting);
    }
    // Creates the monitor instance; it is removed at tear-down.
    void CreateMonitor(bool bResourceLimited);
    // Runs the worker on the test thread for exactly nTicks turns, as one run of
    // its loop does.
    void RunTicks(uint64_t nTicks);
    // msleep calls since set-up, and their arguments.
    uint64_t Sleeps() const { return m_nSleeps; }
    const std::vector<uint64_t>& SleepArgs() const { return m_vecSleepArg; }

    // Shorthand for the transport's connection callbacks.
    void ConnectIpc(uintptr_t nId, const std::string& strName);
    void DisconnectIpc(uintptr_t nId, const std::string& strName);
    // An IPC client for connection nId placed in the table without a connect
    // event (no automatic lists, no peer); the core owns it.
    CIpcClientPriIntf* AddConnectedClient(uintptr_t nId, const std::string& strName);
    // The table's entry of that name (the first), or none.
    std::unique_ptr<IpcClientSnapshot> FindClient(const std::string& strName);
    // One statistics report, and one of its values (0 when it leaves it out);
    // each resets the traffic counters, as the metrics library's reports do.
    std::map<std::string, std::string> Report();
    uint64_t ReportValue(const std::string& strKey);
    // Messages waiting in the outbound queue, from a report.
    uint64_t QueuedCount() { return ReportValue("ipc_msg_buff_count"); }

private:
    norva::CIpcPrivate* m_pCore = nullptr;
    std::unique_ptr<fake::CLogCapture> m_pLog;
    bool m_bMonitor = false;
    std::atomic<uint64_t> m_nSleeps{0};
    std::vector<uint64_t> m_vecSleepArg;
    std::thread::id m_testThread;
};

}  // namespace test
}  // namespace norva

#endif
