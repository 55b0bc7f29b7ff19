// The bytes the transport has handed to the core in data and extended-data
// callbacks and the core has not given back, per connection and per peer user.
// A connection stops reading while its own count, or its user's sum, is over
// the limit, and reads again once both are back within them. A connection that
// closes with bytes still held keeps them counted to its user until they come
// back; a give-back for an id that holds nothing is ignored.
//
// Threads: any, at once; one lock, held for no call out.
#ifndef KSUIPC_INBOUND_LEDGER_H
#define KSUIPC_INBOUND_LEDGER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ksu {

struct PolicyPeer;

class CInboundLedger {
public:
    enum class Pause {
        None,
        Connection,  // the connection's own count is over its limit
        User,        // its user's sum is
    };

    // Applies from the next check on.
    void SetLimits(size_t nMaxPerConnection, size_t nMaxPerUser);
    void Open(uint64_t nId, const std::string& strUser);
    void HandOver(uint64_t nId, size_t nLen);
    // After a read: whether the connection must stop reading. When it must, a
    // later GiveBack names it once it may read again.
    Pause PauseIfOver(uint64_t nId);
    // The connections that stopped and may read again now.
    std::vector<uint64_t> GiveBack(uint64_t nId, size_t nLen);
    void Close(uint64_t nId);
    // Who a connection's peer is, for the policy's checks of its messages: known
    // from its open to when it is closed and holds nothing.
    void SetPeer(uint64_t nId, std::shared_ptr<const PolicyPeer> pPeer);
    std::shared_ptr<const PolicyPeer> PeerOf(uint64_t nId);

private:
    struct ConnectionEntry {
        std::string strUser;
        size_t nHeld;
        bool bOpen;
        std::shared_ptr<const PolicyPeer> pPeer;
    };
    struct UserEntry {
        size_t nHeld = 0;
        size_t nConnections = 0;  // entries that name the user
        std::set<uint64_t> setStopped;
    };

    // Forgets a closed connection that holds nothing.
    void ForgetIfDoneLocked(std::unordered_map<uint64_t, ConnectionEntry>::iterator it);

    std::mutex m_mutex;
    size_t m_nMaxPerConnection = SIZE_MAX;
    size_t m_nMaxPerUser = SIZE_MAX;
    std::unordered_map<uint64_t, ConnectionEntry> m_mapConnection;
    std::unordered_map<std::string, UserEntry> m_mapUser;
};

}  // namespace ksu

#endif
