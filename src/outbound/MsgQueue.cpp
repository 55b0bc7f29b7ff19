// The outbound queue: the operations that queue a message, and its limit.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/NorvaConfig.h"

#include <cinttypes>

namespace norva {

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
// discarded as one over the count. The line is paced on the drops since the last
// statistics report.
void CIpcPrivate::PushMsg(const IpcMsgInfoEx& msg)
{
    const int64_t nLimit = COnlineClientConf::CalcMaxCountWithQueueSizeRatio(kMsgQueueBaseCount);
    const uint64_t nDrops = m_msgQueue.Push(msg, nLimit, m_nMsgQueueMaxBytes.load());
    if (nDrops % kDropLogEvery == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineMsgQueueDrop,
                                             "Discard ipc msg:%" PRIu64, nDrops);
    }
}

}  // namespace norva
