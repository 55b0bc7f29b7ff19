// The book of what each peer user holds of the server, one record per user: its
// connections, open and still without HELLO, and the rate it opens them at; the
// bytes and records of its input the core holds, and those read but not handed
// over. Beside the records, the bytes queued to every connection, the server's
// outgoing total. One table of limits covers them all (PeerLimits); every
// refusal is counted and logged by CountRefusal (PeerRefusal.h).
//
// Input: a connection stops reading while its own books, or its user's, are over
// a limit, and reads again once both are back within them. A connection that
// closes with records still held keeps them counted to its user until they come
// back; a give-back for an id that holds nothing is ignored. Bytes read but not
// handed over never come back by themselves: a user over its byte limit by those
// alone, with nothing held by the core, lets one of its connections (the
// finisher) read until it hands its frame over, so that a user whose
// connections all hold parts of frames is never stuck for good.
//
// Threads: any call from any thread. The records have one lock, held for no call
// out (a refusal is counted and logged after it is let go) and taken under no
// other transport lock. The outgoing total is an atomic, taken by no lock: it is
// read and changed under a connection's send lock. SetLimits runs while no
// connection is open and the transport thread does not run.
#ifndef KSUIPC_PEER_BOOK_H
#define KSUIPC_PEER_BOOK_H

#include "ConnectRate.h"
#include "OutgoingBudget.h"
#include "PeerRefusal.h"
#include "SendResult.h"

#include <atomic>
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
struct TransportSettings;

struct InboundLimits {
    size_t nMaxBytes = SIZE_MAX;           // of one connection
    size_t nMaxBytesPerUser = SIZE_MAX;    // over a user's connections
    size_t nMaxRecords = SIZE_MAX;         // held by the core for one connection
    size_t nMaxRecordsPerUser = SIZE_MAX;  // the same over a user's connections
};

struct PeerLimits {
    size_t nMaxConnections = SIZE_MAX;  // in total
    size_t nMaxPerUser = SIZE_MAX;      // connections of one peer user
    size_t nMaxPending = SIZE_MAX;      // connections without HELLO
    size_t nMaxConnectRate = SIZE_MAX;  // new connections a second of a peer user
    InboundLimits inbound;
    OutgoingLimits outgoing{SIZE_MAX, SIZE_MAX};
};

PeerLimits PeerLimitsOf(const TransportSettings& settings);

class CPeerBook {
public:
    void SetLimits(const PeerLimits& limits);

    // Whether one more connection of the user fits, in total, per user and in
    // rate; a refusal is counted and logged, and the caller closes the new one.
    bool AdmitConnection(const std::string& strUser);
    // Books a new connection that has yet to say HELLO. Returns the id of the
    // oldest such connection when there are now too many of them (it is to be
    // closed), else 0.
    uint64_t AddConnection(uint64_t nId, const std::string& strUser, std::shared_ptr<const PolicyPeer> pPeer);
    void HelloCame(uint64_t nId);
    // Returns the connections that stopped and may read again now. Records still
    // held stay counted to the user until they come back.
    std::vector<uint64_t> CloseConnection(uint64_t nId);

    // One record of nLen bytes goes to the core. True when the connection is now
    // over a limit: it should hand over nothing more before PauseIfOver.
    bool HandOver(uint64_t nId, size_t nLen);
    // The connection's bytes read and not handed over, now. Returns as GiveBack.
    std::vector<uint64_t> SetBuffered(uint64_t nId, size_t nLen);
    // After a read: whether the connection must stop reading (the pause is
    // counted and logged). When it must, a later call names it among those that
    // may read again.
    bool PauseIfOver(uint64_t nId);
    // One record's bytes come back. Returns the connections that stopped and may
    // read again now.
    std::vector<uint64_t> GiveBack(uint64_t nId, size_t nLen);
    // Who a connection's peer is, for the policy's checks of its messages: known
    // from AddConnection to when it is closed and holds nothing.
    std::shared_ptr<const PolicyPeer> PeerOf(uint64_t nId);

    // Whether a connection with nUnsent bytes not yet written may queue a frame of
    // nFrame bytes: Ok, NoBuffers or OverTotal.
    SendResult AdmitOutgoing(size_t nFrame, size_t nUnsent) const;
    // Changes the outgoing total by nDelta, which wraps: a smaller queue subtracts.
    void AddOutgoing(size_t nDelta) { m_nOutgoingTotal.fetch_add(nDelta, std::memory_order_relaxed); }

private:
    enum class Pause { None, Connection, User };

    struct UserRecord {
        size_t nOpen = 0;     // its connections open, for the connection limits
        size_t nEntries = 0;  // connection records that name it, open or holding records
        ConnectBucket bucket;
        size_t nHeld = 0;
        size_t nRecords = 0;
        size_t nBuffered = 0;
        uint64_t nFinisher = 0;  // 0: none
        std::set<uint64_t> setStopped;
    };
    struct ConnectionRecord {
        std::string strUser;
        // Its user's record, found once: it lives while any connection record
        // names the user (nEntries), and the map's nodes never move.
        UserRecord* pUser = nullptr;
        size_t nHeld = 0;
        size_t nRecords = 0;
        size_t nBuffered = 0;
        bool bOpen = true;
        std::shared_ptr<const PolicyPeer> pPeer;
    };
    using UserMap = std::unordered_map<std::string, UserRecord>;
    using ConnectionMap = std::unordered_map<uint64_t, ConnectionRecord>;

    // What AdmitConnection decided, and what its refusal's line names.
    struct Admission {
        bool bAdmitted = false;
        Refusal refusal = Refusal::Connections;
        size_t nOpen = 0;
    };
    Admission AdmitLocked(const std::string& strUser);
    bool TakeConnectTokenLocked(const std::string& strUser);
    // Forgets the users with no connection whose bucket has filled again, so the
    // books stay as small as the set of users who connect or connect often.
    void ForgetIdleUsersLocked(ConnectBucket::Clock::time_point now);
    void ForgetIfIdleLocked(UserMap::iterator it);

    Pause PauseIfOverLocked(uint64_t nId);
    bool IsOverLocked(const ConnectionRecord& connection) const;
    bool IsOverLocked(const UserRecord& user) const;
    // Over by bytes not yet handed over, with nothing to come back.
    bool IsStuckLocked(const UserRecord& user) const;
    std::vector<uint64_t> ResumeLocked(UserRecord& user);
    // Forgets a closed connection that holds nothing.
    void ForgetIfDoneLocked(ConnectionMap::iterator it);

    std::mutex m_mutex;
    PeerLimits m_limits;
    ConnectRate m_rate;
    UserMap m_mapUser;
    ConnectionMap m_mapConnection;
    size_t m_nOpen = 0;                       // connections open, for the total
    std::set<uint64_t> m_setPending;          // without HELLO; ids grow, so the first is the oldest
    std::atomic<size_t> m_nOutgoingTotal{0};  // bytes in every connection's send queue
};

}  // namespace ksu

#endif
