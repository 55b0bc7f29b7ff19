// Temporary: replaced when this subsystem lands.
#include "IpcPrivate.h"

void CIpcPrivate::ClientConnectNotify(void*, bool, const char*, int32_t) {}
// False reports that nothing was registered, so this definition puts no entry into m_lstClient.
bool CIpcPrivate::RegVirtualClient(CIpcClientPriIntf*) { return false; }
void CIpcPrivate::UnRegVirtualClient(CIpcClientPriIntf*) {}
// Answers from the real client list, unlike the empty bodies around it.
bool CIpcPrivate::IsClientEmpty() { return m_lstClient.empty(); }
bool CIpcPrivate::RegClientMsg(CIpcClientPriIntf*, const std::set<std::string>&, const std::set<std::string>&, bool,
                               bool)
{
    return false;
}
void OnIpcConnect(void*, bool, const char*, int) {}
void OnIpcRegister(void*, const char*, int) {}
