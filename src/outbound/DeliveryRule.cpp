// Whether one client receives one queued message. The first rule that applies
// decides; a target name bypasses the lists but not the flag bit or the rule that
// a message never goes back to its sender.
#include "IpcPrivate.h"

namespace norva {

namespace {

constexpr uint32_t kRecvQueuedFlag = 2;

bool Contains(const std::set<std::string>& setItems, const std::string& strItem)
{
    return setItems.find(strItem) != setItems.end();
}

}  // namespace

bool CIpcPrivate::IsDeliverable(const IpcClientInfo& info, const IpcMsgInfoEx& msg)
{
    const CIpcClientPriIntf& client = *info.pClientIntf;
    if ((client.nRecvFlags & kRecvQueuedFlag) == 0 || client.strClientName == msg.strSrcClient) {
        return false;
    }
    if (!msg.strDstClient.empty()) {
        return msg.strDstClient == client.strClientName;
    }
    if (Contains(info.setBlackClient, msg.strSrcClient) || Contains(info.setBlackMsgType, msg.strType)) {
        return false;
    }
    if (info.setWhiteClient.empty() && info.setWhiteMsgType.empty()) {
        return true;
    }
    return Contains(info.setWhiteClient, msg.strSrcClient) || Contains(info.setWhiteMsgType, msg.strType);
}

}  // namespace norva
