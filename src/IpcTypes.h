// The core's internal records.
#ifndef NORVA_IPC_TYPES_H
#define NORVA_IPC_TYPES_H

#include <norvaIpc/Ipc.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norva {

// A queued message: the exported record plus its routing fields.
struct IpcMsgInfoEx : public IpcMsgInfo {
    std::string strRawData;
    std::string strDstClient;
    uint32_t nDataType = 2;
    bool bIpcMsg = false;
    bool bIgnoreQps = false;
};

// What a queued message counts against the outbound queue's byte budget: the
// sizes of its strings, the bytes a client can make the queue hold.
inline uint64_t MsgBytes(const IpcMsgInfoEx& msg)
{
    return msg.strSrcClient.size() + msg.strType.size() + msg.strData.size() + msg.strObjId.size() +
           msg.strRawData.size() + msg.strDstClient.size();
}

// One entry of the client table.
struct IpcClientInfo {
    CIpcClientPriIntf* pClientIntf = nullptr;
    std::set<std::string> setWhiteMsgType;
    std::set<std::string> setWhiteClient;
    std::set<std::string> setBlackMsgType;
    std::set<std::string> setBlackClient;
    // An IPC client's peer user, as the transport names it ("" when it does not
    // know), and the list bytes booked to that user for this entry.
    std::string strPeerUser;
    uint64_t nRegBytes = 0;
};

// One received block waiting in the raw queue.
struct IpcRawMsg {
    std::string strData;
    void* pConnId = nullptr;
    int32_t nKind = 0;
    std::string strClientName;
};

inline uint64_t RawMsgBytes(const IpcRawMsg& raw) { return raw.strData.size(); }

enum IpcRawKind : int32_t {
    IPC_RAW_KIND_DATA = 0,
    IPC_RAW_KIND_DATA_EX = 3,
};

// On the heap, so that the items' pointers to it outlive a move of its batch.
using IpcPackedBytes = std::unique_ptr<const std::string>;

inline IpcPackedBytes MakePackedBytes(std::string strBytes)
{
    return std::make_unique<const std::string>(std::move(strBytes));
}

// What a virtual client's exception does during a walk of the table: on the
// worker no host frame is there to take it, so it is counted and the walk goes
// on; on a host thread it reaches the host's own call, as any C++ call would.
enum class ReceiverFaults {
    kPropagate,
    kContain,
};

// The packed bytes for one IPC client, sent after the client table is released.
// The bytes belong to the batch (or to whoever made the item), not to the item:
// an item costs no count of owners to make and to drop.
struct IpcSendItem {
    void* pConnId = nullptr;
    const std::string* pPacked = nullptr;
};

// The items of one message. A form of the message is the same bytes for every
// receiver that gets it, so the items point to one copy of each form.
struct IpcSendBatch {
    std::vector<IpcSendItem> vecItem;
    // The ready-made bytes or the standard envelope, once packed.
    IpcPackedBytes pCommonForm = nullptr;
    IpcPackedBytes pNestedForm = nullptr;
};

}  // namespace norva

#endif
