// The server's open connections by id. Ids come from one counter per process, so
// an id is never reused, not even across restarts of the server.
//
// Lock order: the registry's lock, then a connection's send lock. A connection
// lets go of its send lock before it removes itself.
#ifndef KSUIPC_CONNECTION_REGISTRY_H
#define KSUIPC_CONNECTION_REGISTRY_H

#include "InlineWriteCredit.h"
#include "SendResult.h"
#include "platform/KsuIpc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace ksu {

class CConnection;

// Every call may be made from any thread.
class CConnectionRegistry {
public:
    static uint64_t NextId();
    static void* IdToHandle(uint64_t nId);
    static uint64_t HandleToId(void* pHandle);

    void Add(const std::shared_ptr<CConnection>& pConnection);
    std::shared_ptr<CConnection> Find(uint64_t nId) const;
    // False for an id not registered; info is then untouched.
    bool GetPeer(uint64_t nId, IpcPeerInfo& info) const;
    // One MESSAGE frame to the connection. Queued under the shared lock, without
    // a reference taken; only a frame that the sender writes itself takes one, so
    // that no system call runs under the lock. The sender writes only while its
    // thread has inline-write credit.
    SendResult Send(uint64_t nId, const char* pData, size_t nLen) const;
    // Counts a message the receive policy kept from the connection.
    void CountWithheld(uint64_t nId) const;
    void Remove(uint64_t nId);
    std::vector<std::shared_ptr<CConnection>> TakeAll();

private:
    // now: the send's start; after a frame written inline, its end.
    SendResult SendOrQueue(uint64_t nId, const char* pData, size_t nLen,
                           CInlineWriteCredit::Clock::time_point& now) const;

    mutable std::shared_mutex m_mutex;
    std::unordered_map<uint64_t, std::shared_ptr<CConnection>> m_mapConnection;
};

}  // namespace ksu

#endif
