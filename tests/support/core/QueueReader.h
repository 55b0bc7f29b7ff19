// Reads the core's outbound queue as its receivers see it: every queued message
// is dispatched to a virtual reader and an IPC reader that take every message,
// and what each of them got is the message's record.
#ifndef NORVA_TEST_QUEUE_READER_H
#define NORVA_TEST_QUEUE_READER_H

#include "IpcPrivate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norva {
namespace test {

struct QueuedMsg {
    // The virtual reader's call: none for a message only IPC clients take; data
    // type 2 is a message record, any other the raw bytes.
    bool bCalled = false;
    unsigned int nDataType = 0;
    IpcMsgInfo msg;
    std::string strCallBytes;
    // What the IPC reader was sent, if anything.
    bool bSent = false;
    std::string strSentBytes;
};

// The readers' names; a message addressed to one reaches that one only.
constexpr const char* kVirtualReaderName = "queue-reader";
constexpr const char* kIpcReaderName = "queue-reader-ipc";
constexpr uintptr_t kIpcReaderConnId = 0xfeed;

// Empties the queue through DispatchMsg; the readers are in the table only meanwhile.
std::vector<QueuedMsg> TakeQueued(CIpcPrivate& core);

// The outbound queue's level and discards, from one statistics report.
struct MsgQueueReport {
    uint64_t nQueued;
    uint64_t nDropped;
    bool operator==(const MsgQueueReport& other) const
    {
        return nQueued == other.nQueued && nDropped == other.nDropped;
    }
};
void PrintTo(const MsgQueueReport& report, std::ostream* pOut);
MsgQueueReport TakeMsgQueueReport(CIpcPrivate& core);

}  // namespace test
}  // namespace norva

#endif
