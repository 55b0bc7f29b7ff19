// Whether a connection may queue one more frame: its own limit, and the server's
// total over every connection, of which a connection that reads keeps a share.
// A part of the peer book (PeerBook.h).
#ifndef KSUIPC_OUTGOING_BUDGET_H
#define KSUIPC_OUTGOING_BUDGET_H

#include "SendResult.h"

#include <cstddef>

namespace ksu {

// While the server's outgoing total is over its budget, a connection may still
// hold this much: one that reads keeps receiving.
constexpr size_t kOutgoingShare = 1024 * 1024;

struct OutgoingLimits {
    size_t nMaxOutgoing;       // of one connection
    size_t nMaxOutgoingTotal;  // of all connections
};

// nFrame: the new frame's bytes; nUnsent: the connection's bytes not yet written;
// nTotal: the server's outgoing total. Ok, NoBuffers or OverTotal.
SendResult AdmitOutgoing(size_t nFrame, size_t nUnsent, size_t nTotal, const OutgoingLimits& limits);

}  // namespace ksu

#endif
