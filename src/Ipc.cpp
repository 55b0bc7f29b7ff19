// The exported facade and client object.
#include "IpcPrivate.h"

#include <norvaIpc/Ipc.h>

using norva::CIpcPrivate;

template class CSingleton<CIpc>;

namespace {
// Looked up on each call and not stored; the result can be null, so the methods below test it
// before use.
CIpcPrivate* Core() { return CSingleton<CIpcPrivate>::GetInstance(); }
}  // namespace

CIpcClientPriIntf::CIpcClientPriIntf()
    : pConnId(nullptr), nRecvFlags(3), bIpcClient(false), nQps(0), nQpsCount(0), nQpsTick(0)
{}

// Copies member by member, so the copy starts with the source's pConnId and qps counters, not with
// fresh ones.
CIpcClientPriIntf::CIpcClientPriIntf(const CIpcClientPriIntf& other) = default;
CIpcClientPriIntf& CIpcClientPriIntf::operator=(const CIpcClientPriIntf& other) = default;
CIpcClientPriIntf::~CIpcClientPriIntf() = default;

// Both receive functions do nothing here, so what reaches them is dropped without an error.
void CIpcClientPriIntf::IpcRecvMsg(const IpcMsgInfo&) {}
void CIpcClientPriIntf::IpcRecvData(unsigned int, const char*, int) {}

// Ties the core's life to this object: created here, removed in the destructor. The other methods
// only forward to it.
CIpc::CIpc() { CSingleton<CIpcPrivate>::NewInstance(); }

CIpc::~CIpc()
{
    // Tested first, so a core that is already gone is not removed again.
    if (Core() != nullptr) {
        CSingleton<CIpcPrivate>::RemoveInstance();
    }
}

bool CIpc::StartIPCServer()
{
    CIpcPrivate* pCore = Core();
    return pCore != nullptr && pCore->StartIPCServer();
}

bool CIpc::StopIPCServer()
{
    CIpcPrivate* pCore = Core();
    return pCore != nullptr && pCore->StopIPCServer();
}

void CIpc::SendIpcMsg(const std::string& strSrcClient, const std::string& strType, const std::string& strData)
{
    // There is no result to return, so without a core the message is dropped and the caller is not
    // told.
    if (CIpcPrivate* pCore = Core()) {
        pCore->SendIpcMsg(strSrcClient, strType, strData);
    }
}

void CIpc::SendIpcMsg(const std::string& strSrcClient, const std::string& strRawData)
{
    if (CIpcPrivate* pCore = Core()) {
        pCore->SendIpcMsg(strSrcClient, strRawData);
    }
}

bool CIpc::WriteToClient(const std::string& strSrcClient, const std::string& strDstClient, const std::string& strType,
                         const std::string& strData)
{
    CIpcPrivate* pCore = Core();
    // False stands both for a missing core and for the core's own false; the caller cannot tell
    // them apart.
    return pCore != nullptr && pCore->WriteToClient(strSrcClient, strDstClient, strType, strData);
}

bool CIpc::WriteToClient(const std::string& strSrcClient, const std::string& strDstClient,
                         const std::string& strRawData)
{
    CIpcPrivate* pCore = Core();
    return pCore != nullptr && pCore->WriteToClient(strSrcClient, strDstClient, strRawData);
}

bool CIpc::RegVirtualClient(CIpcClientPriIntf* pClient)
{
    CIpcPrivate* pCore = Core();
    return pCore != nullptr && pCore->RegVirtualClient(pClient);
}

void CIpc::UnRegVirtualClient(CIpcClientPriIntf* pClient)
{
    if (CIpcPrivate* pCore = Core()) {
        pCore->UnRegVirtualClient(pClient);
    }
}

bool CIpc::RegClientMsg(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                        const std::set<std::string>& setClientName, bool bReg, bool bBlack)
{
    CIpcPrivate* pCore = Core();
    // Types come before client names and bReg before bBlack, the reverse of EncodeRegisterRequest.
    // Each pair shares one type, so a swap would still compile.
    return pCore != nullptr && pCore->RegClientMsg(pClient, setMsgType, setClientName, bReg, bBlack);
}

bool CIpc::IsClientEmpty()
{
    CIpcPrivate* pCore = Core();
    // Here a missing core gives true, unlike the other bool methods: without a core there are no
    // clients.
    return pCore == nullptr || pCore->IsClientEmpty();
}

std::vector<IpcClientSnapshot> CIpc::GetClientSnapshot()
{
    CIpcPrivate* pCore = Core();
    // An empty vector can mean no core as well as no clients.
    return pCore != nullptr ? pCore->GetClientSnapshot() : std::vector<IpcClientSnapshot>();
}

bool CIpc::LoadPolicy(const std::string& strPath, std::string& strError)
{
    CIpcPrivate* pCore = Core();
    if (pCore == nullptr) {
        // Set here because the core, which otherwise receives strError, is not there to fill it.
        strError = "no core";
        return false;
    }
    return pCore->LoadPolicy(strPath, strError);
}
