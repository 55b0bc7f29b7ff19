// Whether one client receives one queued message. The first rule that applies
// decides; a target name bypasses the lists but not the flag bit or the rule that
// a message never goes back to its sender.
#include "IpcPrivate.h"

namespace norva {

namespace {

constexpr uint32_t kRecvQueuedFlag = 2;
// Most lists are empty or hold a few items, which a scan whose equality tests
// compare the lengths first finds for less than the tree's search: that compares
// bytes at every step and is a call even for an empty list.
constexpr size_t kScanItems = 4;

// For a list of one item or more. The tree's next node is a call, so the scan
// stops at the last item instead of stepping past it.
bool ContainsListed(const std::set<std::string>& setItems, const std::string& strItem)
{
    size_t nLeft = setItems.size();
    if (nLeft > kScanItems) {
        return setItems.find(strItem) != setItems.end();
    }
    for (auto it = setItems.begin();; ++it) {
        if (*it == strItem) {
            return true;
        }
        if (--nLeft == 0) {
            return false;
        }
    }
}

// An empty list, the common case, costs no call.
inline bool Contains(const std::set<std::string>& setItems, const std::string& strItem)
{
    return !setItems.empty() && ContainsListed(setItems, strItem);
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
    // A broadcast's receivers mostly take it by its type: that list first.
    return Contains(info.setWhiteMsgType, msg.strType) || Contains(info.setWhiteClient, msg.strSrcClient);
}

}  // namespace norva
