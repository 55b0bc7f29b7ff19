// Every refusal of a peer user's resources: its counter and its log line, in one
// table, so that each is counted and worded in one place.
//
// Threads: any, no lock held.
#ifndef KSUIPC_PEER_REFUSAL_H
#define KSUIPC_PEER_REFUSAL_H

#include <cstddef>
#include <cstdint>

namespace ksu {

enum class Refusal {
    Connections,      // NORVA_IPC_MAX_CONNECTIONS
    UserConnections,  // NORVA_IPC_MAX_PER_USER
    ConnectRate,      // NORVA_IPC_MAX_CONNECT_RATE
    PendingClosed,    // NORVA_IPC_MAX_PENDING: the connection's close says why
    ReadPaused,       // the connection's inbound limits
    ReadPausedUser,   // its user's
    Outgoing,         // NORVA_IPC_MAX_OUTGOING: the sender sees the result
    OutgoingTotal,    // NORVA_IPC_MAX_OUTGOING_TOTAL: the same
};

// Whom a refusal concerns; each line names what it needs of it.
struct RefusalSubject {
    const char* pszUser = "";
    uint64_t nConnection = 0;
    size_t nOpen = 0;  // the connections open that the limit counts
};

// Counts one refusal and logs its line when one is due (IsLogLineDue). Returns
// whether a line was due.
bool CountRefusal(Refusal refusal, const RefusalSubject& subject = RefusalSubject());

}  // namespace ksu

#endif
