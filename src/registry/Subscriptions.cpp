// The white and black lists of a client, changed by the host or by the client's
// own registration requests.
#include "IpcPrivate.h"

#include "LogLines.h"

namespace norva {

namespace {

// A set drops duplicates, so registering an item twice changes nothing: {a, b} with {b, c} becomes
// {a, b, c}.
void Unite(std::set<std::string>& setTarget, const std::set<std::string>& setItems)
{
    setTarget.insert(setItems.begin(), setItems.end());
}

// Erasing an item that is not held does nothing: {a, b} less {b, c} leaves {a}.
void Subtract(std::set<std::string>& setTarget, const std::set<std::string>& setItems)
{
    for (const std::string& strItem : setItems) {
        setTarget.erase(strItem);
    }
}

}  // namespace

// The caller holds m_clientLock exclusively.
bool CIpcPrivate::UpdateClientFilter(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                                     const std::set<std::string>& setClientName, bool bReg, bool bBlack)
{
    for (IpcClientInfo& info : m_lstClient) {
        // The client is matched by pointer, not by name, and the return below ends the search at
        // its first entry.
        if (info.pClientIntf != pClient) {
            continue;
        }
        // References, so the changes land in the table's own entry. bBlack picks both sets
        // together; the other list stays as it is.
        std::set<std::string>& setTypes = bBlack ? info.setBlackMsgType : info.setWhiteMsgType;
        std::set<std::string>& setNames = bBlack ? info.setBlackClient : info.setWhiteClient;
        if (bReg) {
            Unite(setTypes, setMsgType);
            Unite(setNames, setClientName);
        } else {
            Subtract(setTypes, setMsgType);
            Subtract(setNames, setClientName);
        }
        return true;
    }
    return false;
}

// Writes one line per item, message types first, and nothing for empty sets. It logs what was
// asked for, not what changed: an item already on the list gets its line too.
void CIpcPrivate::LogFilterItems(const CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                                 const std::set<std::string>& setClientName, bool bReg, bool bBlack)
{
    const char* pszName = pClient->strClientName.c_str();
    const char* pszAction = bReg ? "Reg" : "UnReg";
    const char* pszList = bBlack ? "BlackList" : "WhiteList";
    ksu::CLogMessage* pLog = ksu::CLogMessage::GetInstance();
    for (const std::string& strType : setMsgType) {
        pLog->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineRegMsgType, "ipc client:%s %s msg_type:%s on %s",
                  pszName, pszAction, strType.c_str(), pszList);
    }
    for (const std::string& strName : setClientName) {
        pLog->log(ksu::KSU_LOG_INFO, norva::kLogFile, norva::kLineRegClientName,
                  "ipc client:%s %s client_name:%s on %s", pszName, pszAction, strName.c_str(), pszList);
    }
}

// The item lines come before the search, so they appear also for a client that
// is not in the table.
bool CIpcPrivate::RegClientMsg(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                               const std::set<std::string>& setClientName, bool bReg, bool bBlack)
{
    // Must come before the logging, which reads the client's name through the pointer.
    if (pClient == nullptr) {
        return false;
    }
    LogFilterItems(pClient, setMsgType, setClientName, bReg, bBlack);
    bool bFound = false;
    {
        // UpdateClientFilter takes no lock itself. The scope ends right after it, so both the item
        // lines and the warning below are written without holding up other users of the table.
        ksu::CWriteLockUtil guard(m_clientLock);
        bFound = UpdateClientFilter(pClient, setMsgType, setClientName, bReg, bBlack);
    }
    if (!bFound) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineRegClientNotFound,
                                             "ipc client:%s not found.", pClient->strClientName.c_str());
    }
    return bFound;
}

}  // namespace norva
