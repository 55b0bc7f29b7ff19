// The client table's own operations: adding, removing and asking about entries.
#include "IpcPrivate.h"

namespace norva {

// The caller holds m_clientLock exclusively.
bool CIpcPrivate::AddClient(CIpcClientPriIntf* pClient)
{
    if (pClient == nullptr) {
        return false;
    }
    for (const IpcClientInfo& info : m_lstClient) {
        if (info.pClientIntf == pClient) {
            return true;
        }
    }
    m_lstClient.emplace_back();
    m_lstClient.back().pClientIntf = pClient;
    return true;
}

bool CIpcPrivate::RegVirtualClient(CIpcClientPriIntf* pClient)
{
    ksu::CWriteLockUtil guard(m_clientLock);
    return AddClient(pClient);
}

// The exclusive hold waits for every walk in progress, so once this returns no
// delivery to the object runs or will start.
void CIpcPrivate::UnRegVirtualClient(CIpcClientPriIntf* pClient)
{
    if (pClient == nullptr) {
        return;
    }
    ksu::CWriteLockUtil guard(m_clientLock);
    for (auto it = m_lstClient.begin(); it != m_lstClient.end(); ++it) {
        if (it->pClientIntf == pClient) {
            ReturnRegBytes(*it);
            m_lstClient.erase(it);
            return;
        }
    }
}

bool CIpcPrivate::IsClientEmpty()
{
    ksu::CReadLockUtil guard(m_clientLock);
    return m_lstClient.empty();
}

}  // namespace norva
