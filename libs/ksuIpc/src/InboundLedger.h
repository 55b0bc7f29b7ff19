// What the transport holds of a connection's input on the core's behalf, per
// connection and per peer user: the bytes and the records (data and
// extended-data callbacks) handed to the core and not given back, and the bytes
// read but not yet handed over (a frame not yet complete, the rest of a read
// that stopped at a frame). A connection stops reading while its own books, or
// its user's, are over a limit, and reads again once both are back within them.
// A connection that closes with records still held keeps them counted to its
// user until they come back; a give-back for an id that holds nothing is ignored.
//
// Bytes read but not handed over never come back by themselves: a user over its
// byte limit by those alone, with nothing held by the core, lets one of its
// connections (the finisher) read until it hands its frame over, so that a user
// whose connections all hold parts of frames is never stuck for good.
//
// The input part of the peer book (PeerBook.h).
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

struct InboundLimits {
    size_t nMaxBytes = SIZE_MAX;           // of one connection
    size_t nMaxBytesPerUser = SIZE_MAX;    // over a user's connections
    size_t nMaxRecords = SIZE_MAX;         // held by the core for one connection
    size_t nMaxRecordsPerUser = SIZE_MAX;  // the same over a user's connections
};

struct PolicyPeer;

class CInboundLedger {
public:
    enum class Pause {
        None,
        Connection,  // the connection's own books are over its limits
        User,        // its user's are
    };

    // Applies from the next check on.
    void SetLimits(const InboundLimits& limits);
    void Open(uint64_t nId, const std::string& strUser);
    // One record of nLen bytes. True when the connection is now over a limit:
    // it should hand over nothing more before PauseIfOver.
    bool HandOver(uint64_t nId, size_t nLen);
    // The connection's bytes read and not handed over, now.
    std::vector<uint64_t> SetBuffered(uint64_t nId, size_t nLen);
    // After a read: whether the connection must stop reading. When it must, a
    // later call names it among those that may read again.
    Pause PauseIfOver(uint64_t nId);
    // One record's bytes come back. Returns the connections that stopped and may
    // read again now (also from SetBuffered and Close).
    std::vector<uint64_t> GiveBack(uint64_t nId, size_t nLen);
    std::vector<uint64_t> Close(uint64_t nId);
    // Who a connection's peer is, for the policy's checks of its messages: known
    // from its open to when it is closed and holds nothing.
    void SetPeer(uint64_t nId, std::shared_ptr<const PolicyPeer> pPeer);
    std::shared_ptr<const PolicyPeer> PeerOf(uint64_t nId);

private:
    struct UserEntry {
        size_t nHeld = 0;
        size_t nRecords = 0;
        size_t nBuffered = 0;
        size_t nConnections = 0;  // entries that name the user
        uint64_t nFinisher = 0;   // 0: none
        std::set<uint64_t> setStopped;
    };
    struct ConnectionEntry {
        std::string strUser;
        // Its user's entry, found once: it lives while any connection entry names
        // the user, and the map's nodes never move.
        UserEntry* pUser = nullptr;
        size_t nHeld = 0;
        size_t nRecords = 0;
        size_t nBuffered = 0;
        bool bOpen = true;
        std::shared_ptr<const PolicyPeer> pPeer;
    };
    using ConnectionMap = std::unordered_map<uint64_t, ConnectionEntry>;

    bool IsOverLocked(const ConnectionEntry& connection) const;
    bool IsOverLocked(const UserEntry& user) const;
    // Over by bytes not yet handed over, with nothing to come back.
    bool IsStuckLocked(const UserEntry& user) const;
    std::vector<uint64_t> ResumeLocked(UserEntry& user);
    // Forgets a closed connection that holds nothing.
    void ForgetIfDoneLocked(ConnectionMap::iterator it);

    std::mutex m_mutex;
    InboundLimits m_limits;
    ConnectionMap m_mapConnection;
    std::unordered_map<std::string, UserEntry> m_mapUser;
};

}  // namespace ksu

#endif
