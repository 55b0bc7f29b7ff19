#include "RoutingFixture.h"

#include <cstdarg>
#include <cstdio>

namespace norva {
namespace test {

std::string Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLen = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string strText(nLen > 0 ? static_cast<size_t>(nLen) : 0, '\0');
    std::vsnprintf(&strText[0], strText.size() + 1, pszFormat, argsCopy);
    va_end(argsCopy);
    return strText;
}

void RoutingTest::SetUp()
{
    CoreTest::SetUp();
    InstallCallbacks();
}

CRecordingClient& RoutingTest::AddVirtual(const std::string& strName, bool bRegister)
{
    m_vecVirtual.push_back(std::make_unique<CRecordingClient>(strName));
    CRecordingClient& client = *m_vecVirtual.back();
    if (bRegister) {
        EXPECT_TRUE(Core().RegVirtualClient(&client));
    }
    return client;
}

CIpcClientPriIntf* RoutingTest::IpcClient(uintptr_t nId)
{
    for (norva::IpcClientInfo& info : CIpcPrivateProbe::Clients(Core())) {
        if (info.pClientIntf->pConnId == fake::ConnId(nId)) {
            return info.pClientIntf;
        }
    }
    return nullptr;
}

norva::IpcClientInfo& RoutingTest::EntryOf(const CIpcClientPriIntf* pClient)
{
    for (norva::IpcClientInfo& info : CIpcPrivateProbe::Clients(Core())) {
        if (info.pClientIntf == pClient) {
            return info;
        }
    }
    ADD_FAILURE() << "client not in the table";
    static norva::IpcClientInfo none;
    return none;
}

CIpcClientPriIntf* RoutingTest::ConnectOpen(uintptr_t nId, const std::string& strName)
{
    Transport().Connect(fake::ConnId(nId), strName);
    CIpcClientPriIntf* pClient = IpcClient(nId);
    if (pClient == nullptr) {
        ADD_FAILURE() << "no client for connection " << nId;
        return nullptr;
    }
    norva::IpcClientInfo& info = EntryOf(pClient);
    info.setWhiteMsgType.clear();
    info.setWhiteClient.clear();
    return pClient;
}

std::vector<std::string> RoutingTest::SentTo(uintptr_t nId) const
{
    std::vector<std::string> vecBytes;
    for (const fake::SentBlock& block : fake::CFakeTransport::Instance().Sent()) {
        if (block.pConnId == fake::ConnId(nId)) {
            vecBytes.push_back(block.strBytes);
        }
    }
    return vecBytes;
}

size_t RoutingTest::DispatchAll()
{
    size_t nCount = 0;
    while (Core().DispatchMsg()) {
        ++nCount;
    }
    return nCount;
}

}  // namespace test
}  // namespace norva
