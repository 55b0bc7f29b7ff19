// The book of what each peer user holds of the server: its connections, open
// and still without HELLO, and the rate it opens them at; the bytes and records
// of its input the core holds, and those read but not handed over; the bytes
// queued to its connections, within the server's outgoing total. One table of
// limits covers them all; every refusal is counted and logged by CountRefusal.
//
// Threads, by part:
// - connections (AdmitConnection, AddConnection, HelloCame, CloseConnection) and
//   reading (HandOver, SetBuffered, PauseIfOver): the transport thread;
// - GiveBack and PeerOf: any thread; they and the inbound calls above share the
//   inbound lock (CInboundLedger's), held for no call out and under no other lock;
// - AdmitOutgoing and AddOutgoing: any thread, under the connection's send lock;
//   the outgoing total is an atomic;
// - SetLimits: while no connection is open and the transport thread does not run.
#ifndef KSUIPC_PEER_BOOK_H
#define KSUIPC_PEER_BOOK_H

#include "ConnectRate.h"
#include "ConnectionCounts.h"
#include "InboundLedger.h"
#include "OutgoingBudget.h"
#include "SendResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ksu {

struct PolicyPeer;
struct TransportSettings;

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
    PeerLimits m_limits;
    CConnectionCounts m_counts;
    CConnectRate m_connectRate;
    CInboundLedger m_inbound;
    std::atomic<size_t> m_nOutgoingTotal{0};  // bytes in every connection's send queue
};

}  // namespace ksu

#endif
