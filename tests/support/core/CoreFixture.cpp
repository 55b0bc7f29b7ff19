/*
 * Builds a core object among shared fakes for each test and takes it apart again. SetUp resets the
 * fakes before it creates the core, and TearDown removes the core before it takes away the sleep
 * hook and the log capture. In between, a test drives the worker through RunTicks, feeds
 * connection events in through ClientConnectNotify, and reads the outcome from snapshots and
 * reports. Sleeps on the test thread are only counted, and that count serves as the fake monitor's
 * stamp.
 */
#include "CoreFixture.h"

#include "ScopedEnv.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

#include <chrono>

namespace norva {
namespace test {

void CRecordingClient::IpcRecvMsg(const IpcMsgInfo& msg)
{
    vecMsg.push_back(msg);
    if (fnOnReceive) {
        fnOnReceive();
    }
}

void CRecordingClient::IpcRecvData(unsigned int nDataType, const char* pData, int nLen)
{
    // A zero or negative length gives an empty string; cast directly, -1 would become a huge
    // size_t.
    vecData.push_back(Data{nDataType, std::string(pData, nLen > 0 ? static_cast<size_t>(nLen) : 0)});
    if (fnOnReceive) {
        fnOnReceive();
    }
}

void StartWithoutWorker(norva::CIpcPrivate& core, const std::map<std::string, std::string>& mapSetting)
{
    // Held until the function returns, so the settings are still in the environment while the core
    // starts.
    std::vector<std::unique_ptr<CScopedEnv>> vecEnv;
    for (const auto& setting : mapSetting) {
        vecEnv.push_back(std::make_unique<CScopedEnv>(setting.first, setting.second));
    }
    fake::CFakeTransport& transport = fake::CFakeTransport::Instance();
    transport.nListenResult = 1;
    EXPECT_FALSE(core.StartIPCServer());
    // The transport is one shared instance, so the forced failure is withdrawn before later starts
    // use it.
    transport.nListenResult = 0;
}

void CoreTest::SetUp()
{
    Transport().Reset();
    fake::Monitor().Reset();
    CMtIntf::ResetExceptions();
    COnlineClientConf::SetQueueSizeRatio(1.0);
    m_pLog = std::make_unique<fake::CLogCapture>();
    m_testThread = std::this_thread::get_id();
    ksu::CToolUtil::SetSleepHook([this](uint64_t nMs) {
        // m_vecSleepArg has no lock, so other threads must leave before reaching it.
        if (std::this_thread::get_id() != m_testThread) {
            std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
            return;
        }
        m_vecSleepArg.push_back(nMs);
        ++m_nSleeps;
    });
    fake::Monitor().fnStamp = [this] { return m_nSleeps.load(); };
    m_pCore = CSingleton<norva::CIpcPrivate>::NewInstance();
}

void CoreTest::TearDown()
{
    // One removal need not leave the instance null, so removal is repeated until it is.
    while (CSingleton<norva::CIpcPrivate>::GetInstance() != nullptr) {
        CSingleton<norva::CIpcPrivate>::RemoveInstance();
    }
    if (m_bMonitor) {
        CSingleton<CMonitor>::RemoveInstance();
    }
    ksu::CToolUtil::SetSleepHook(nullptr);
    COnlineClientConf::SetQueueSizeRatio(-1.0);
    m_pLog.reset();
}

void CoreTest::CreateMonitor(bool bResourceLimited)
{
    {
        std::lock_guard<std::mutex> guard(fake::Monitor().mutex);
        fake::Monitor().bResourceLimited = bResourceLimited;
    }
    CSingleton<CMonitor>::NewInstance();
    m_bMonitor = true;
}

void CoreTest::RunTicks(uint64_t nTicks)
{
    // With zero turns the worker is not even begun. Otherwise one state is carried through all the
    // turns, so calling RunTicks(3) twice makes two runs of three turns, not one run of six.
    if (nTicks == 0) {
        return;
    }
    norva::CIpcPrivate::WorkerState state = Core().BeginWorker();
    for (uint64_t i = 0; i < nTicks; ++i) {
        Core().WorkerTurn(state);
    }
}

void CoreTest::ConnectIpc(uintptr_t nId, const std::string& strName)
{
    Core().ClientConnectNotify(fake::ConnId(nId), true, strName.data(), static_cast<int32_t>(strName.size()));
}

void CoreTest::DisconnectIpc(uintptr_t nId, const std::string& strName)
{
    Core().ClientConnectNotify(fake::ConnId(nId), false, strName.data(), static_cast<int32_t>(strName.size()));
}

CIpcClientPriIntf* CoreTest::AddConnectedClient(uintptr_t nId, const std::string& strName)
{
    CIpcClientPriIntf* pClient = new CIpcClientPriIntf;
    pClient->pConnId = fake::ConnId(nId);
    pClient->bIpcClient = true;
    pClient->strClientName = strName;
    EXPECT_TRUE(Core().RegVirtualClient(pClient));
    return pClient;
}

std::unique_ptr<IpcClientSnapshot> CoreTest::FindClient(const std::string& strName)
{
    for (IpcClientSnapshot& client : Core().GetClientSnapshot()) {
        if (client.strName == strName) {
            return std::make_unique<IpcClientSnapshot>(std::move(client));
        }
    }
    return nullptr;
}

std::map<std::string, std::string> CoreTest::Report()
{
    std::map<std::string, std::string> mapInfo;
    EXPECT_TRUE(Core().GetMtInfo(mapInfo));
    return mapInfo;
}

uint64_t CoreTest::ReportValue(const std::string& strKey)
{
    const std::map<std::string, std::string> mapInfo = Report();
    const auto it = mapInfo.find(strKey);
    return it != mapInfo.end() ? std::stoull(it->second) : 0;
}

}  // namespace test
}  // namespace norva
