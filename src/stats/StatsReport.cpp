// The periodic report to the metrics library: traffic since the last report and
// the current queue levels.
#include "IpcPrivate.h"

namespace {

// Zero values are left out, and an entry already in the map is kept.
void AddEntry(std::map<std::string, std::string>& mapInfo, const char* pszKey, const std::string& strValue)
{
    if (strValue != "0") {
        mapInfo.emplace(pszKey, strValue);
    }
}

std::string UIntText(uint64_t nValue) { return ksu::CStringUtil::UIntToString(nValue, nullptr, 10); }

}  // namespace

// Runs on a thread of the metrics library. The reset counters are taken by
// exchange (m_nMsgListDrop under its writer's mutex), so no event is lost or
// counted twice across reports.
bool CIpcPrivate::GetMtInfo(std::map<std::string, std::string>& mapInfo)
{
    uint64_t nMsgListDrop = 0;
    uint64_t nMsgCount = 0;
    {
        ksu::CMutexLockUtil guard(m_msgMutex);
        nMsgListDrop = m_nMsgListDrop;
        m_nMsgListDrop = 0;
        nMsgCount = m_lstMsg.size();
    }
    uint64_t nRawCount = 0;
    {
        ksu::CMutexLockUtil guard(m_rawMsgMutex);
        nRawCount = m_lstRawMsg.size();
    }
    AddEntry(mapInfo, "ipc_send_count", UIntText(m_nSendCount.exchange(0)));
    AddEntry(mapInfo, "ipc_send_fail", UIntText(m_nSendFail.exchange(0)));
    AddEntry(mapInfo, "ipc_raw_msg_buff_count", UIntText(nRawCount));
    AddEntry(mapInfo, "ipc_raw_msg_buff_size",
             ksu::CStringUtil::IntToString(static_cast<int64_t>(m_nRawMsgBuffSize.load()), nullptr, 10));
    AddEntry(mapInfo, "ipc_msg_buff_count", UIntText(nMsgCount));
    AddEntry(mapInfo, "ipc_msg_list_drop", UIntText(nMsgListDrop));
    AddEntry(mapInfo, "ipc_msg_drop_by_qps", UIntText(m_nMsgDropByQps.exchange(0)));
    return true;
}
