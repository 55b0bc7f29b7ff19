// The periodic report to the metrics library: traffic since the last report and
// the current queue levels.
#include "IpcPrivate.h"

namespace norva {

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
// exchange, so no event is lost or counted twice across reports.
bool CIpcPrivate::GetMtInfo(std::map<std::string, std::string>& mapInfo)
{
    const uint64_t nMsgListDrop = m_msgQueue.TakeDropCount();
    const uint64_t nMsgCount = m_msgQueue.Count();
    const uint64_t nRawCount = m_rawQueue.Count();
    AddEntry(mapInfo, "ipc_send_count", UIntText(m_nSendCount.exchange(0)));
    AddEntry(mapInfo, "ipc_send_fail", UIntText(m_nSendFail.exchange(0)));
    AddEntry(mapInfo, "ipc_raw_msg_buff_count", UIntText(nRawCount));
    AddEntry(mapInfo, "ipc_raw_msg_buff_size",
             ksu::CStringUtil::IntToString(static_cast<int64_t>(m_rawQueue.Bytes()), nullptr, 10));
    AddEntry(mapInfo, "ipc_msg_buff_count", UIntText(nMsgCount));
    AddEntry(mapInfo, "ipc_msg_list_drop", UIntText(nMsgListDrop));
    AddEntry(mapInfo, "ipc_msg_drop_by_qps", UIntText(m_nMsgDropByQps.exchange(0)));
    return true;
}

}  // namespace norva
