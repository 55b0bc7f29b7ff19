#include "CoreFixture.h"

#include "platform/NorvaConfig.h"
#include "platform/NorvaMt.h"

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
    vecData.push_back(Data{nDataType, std::string(pData, nLen > 0 ? static_cast<size_t>(nLen) : 0)});
    if (fnOnReceive) {
        fnOnReceive();
    }
}

void CoreTest::SetUp()
{
    Transport().Reset();
    fake::Monitor().Reset();
    CMtIntf::ResetExceptions();
    COnlineClientConf::SetQueueSizeRatio(1.0);
    m_pLog = std::make_unique<fake::CLogCapture>();
    ksu::CToolUtil::SetSleepHook([this](uint64_t nMs) {
        m_vecSleepArg.push_back(nMs);
        if (++m_nSleeps >= m_nStopAfter) {
            CIpcPrivateProbe::Stop(*m_pCore) = true;
        }
    });
    fake::Monitor().fnStamp = [this] { return m_nSleeps.load(); };
    m_pCore = CSingleton<norva::CIpcPrivate>::NewInstance();
}

void CoreTest::TearDown()
{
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

void CoreTest::InstallCallbacks() { CIpcPrivateProbe::InitTransport(Core()); }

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
    if (nTicks == 0) {
        return;
    }
    m_nStopAfter = m_nSleeps + nTicks;
    CIpcPrivateProbe::Stop(Core()) = false;
    CIpcPrivateProbe::Run(Core());
}

void CoreTest::ConnectIpc(uintptr_t nId, const std::string& strName)
{
    Core().ClientConnectNotify(fake::ConnId(nId), true, strName.data(), static_cast<int32_t>(strName.size()));
}

void CoreTest::DisconnectIpc(uintptr_t nId, const std::string& strName)
{
    Core().ClientConnectNotify(fake::ConnId(nId), false, strName.data(), static_cast<int32_t>(strName.size()));
}

norva::IpcClientInfo* CoreTest::FindClient(const std::string& strName)
{
    for (norva::IpcClientInfo& info : CIpcPrivateProbe::Clients(Core())) {
        if (info.pClientIntf->strClientName == strName) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace test
}  // namespace norva
