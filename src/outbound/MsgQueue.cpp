// The outbound queue: the operations that queue a message, and its limit.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/NorvaConfig.h"

#include <cinttypes>

namespace {

constexpr int64_t kMsgQueueBaseCount = 5000;
constexpr uint64_t kDropLogEvery = 1000;

IpcMsgInfoEx TypedMsg(const std::string& strSrcClient, const std::string& strType, const std::string& strData)
{
    IpcMsgInfoEx msg;
    msg.strSrcClient = strSrcClient;
    msg.strType = strType;
    msg.strData = strData;
    return msg;
}

}  // namespace

void CIpcPrivate::SendIpcMsg(const std::string& strSrcClient, const std::string& strType, const std::string& strData)
{
    IpcMsgInfoEx msg = TypedMsg(strSrcClient, strType, strData);
    msg.bIgnoreQps = true;
    PushMsg(msg);
}

void CIpcPrivate::SendIpcMsg(const std::string& strSrcClient, const std::string& strRawData)
{
    IpcMsgInfoEx msg;
    msg.strSrcClient = strSrcClient;
    msg.strRawData = strRawData;
    msg.bIgnoreQps = true;
    PushMsg(msg);
}

// True also when the full queue discards the message: the producer is not told.
bool CIpcPrivate::WriteToClient(const std::string& strSrcClient, const std::string& strDstClient,
                                const std::string& strType, const std::string& strData)
{
    if (strSrcClient.empty() || strDstClient.empty() || strData.empty() || strType.empty()) {
        return false;
    }
    IpcMsgInfoEx msg = TypedMsg(strSrcClient, strType, strData);
    msg.strDstClient = strDstClient;
    PushMsg(msg);
    return true;
}

// The count limit is asked for at every call, so a new configuration applies to
// the next message. A message that would take the queue over its byte budget is
// discarded as one over the count.
void CIpcPrivate::PushMsg(const IpcMsgInfoEx& msg)
{
    const uint64_t nBytes = MsgBytes(msg);
    ksu::CMutexLockUtil guard(m_msgMutex);
    const int64_t nLimit = COnlineClientConf::CalcMaxCountWithQueueSizeRatio(kMsgQueueBaseCount);
    if (static_cast<int64_t>(m_lstMsg.size()) < nLimit && m_nMsgBuffBytes + nBytes <= m_nMsgQueueMaxBytes.load()) {
        m_lstMsg.push_back(msg);
        m_nMsgBuffBytes += nBytes;
        return;
    }
    ++m_nMsgListDrop;
    if (m_nMsgListDrop % kDropLogEvery == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineMsgQueueDrop,
                                             "Discard ipc msg:%" PRIu64, m_nMsgListDrop);
    }
}
