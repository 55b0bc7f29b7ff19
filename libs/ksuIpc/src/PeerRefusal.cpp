#include "PeerRefusal.h"

#include "TransportCounters.h"
#include "TransportLog.h"

#include <iterator>

namespace ksu {

namespace {

using LineWriter = void (*)(const RefusalSubject& subject, unsigned long long nTotal);

struct RefusalRow {
    Refusal refusal;
    const char* pszCounter;
    LineWriter pfnLine;  // null: the refusal logs nothing here
};

void LogConnections(const RefusalSubject& subject, unsigned long long nTotal)
{
    TransportLog("ksuIpc: refused a connection of %s: %zu connections open, the most NORVA_IPC_MAX_CONNECTIONS "
                 "allows (%llu refused)",
                 subject.pszUser, subject.nOpen, nTotal);
}

void LogUserConnections(const RefusalSubject& subject, unsigned long long nTotal)
{
    TransportLog("ksuIpc: refused a connection of %s: %zu connections of that user open, the most "
                 "NORVA_IPC_MAX_PER_USER allows (%llu refused)",
                 subject.pszUser, subject.nOpen, nTotal);
}

// Closed before HELLO, so the churn it stops queues no notice.
void LogConnectRate(const RefusalSubject& subject, unsigned long long nTotal)
{
    TransportLog("ksuIpc: refused a connection of %s: more new connections a second than "
                 "NORVA_IPC_MAX_CONNECT_RATE allows (%llu refused)",
                 subject.pszUser, nTotal);
}

void LogReadPaused(const RefusalSubject& subject, unsigned long long nTotal)
{
    TransportLog("ksuIpc: connection %llu: not read until the core takes its data: its bytes are over "
                 "NORVA_IPC_MAX_INCOMING or its records at NORVA_IPC_MAX_INCOMING_RECORDS (%llu pauses)",
                 static_cast<unsigned long long>(subject.nConnection), nTotal);
}

void LogReadPausedUser(const RefusalSubject& subject, unsigned long long nTotal)
{
    TransportLog("ksuIpc: connection %llu: not read until the core takes its data: its user's bytes are over "
                 "NORVA_IPC_MAX_INCOMING_PER_USER or its records at NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER "
                 "(%llu pauses)",
                 static_cast<unsigned long long>(subject.nConnection), nTotal);
}

constexpr RefusalRow kRows[] = {
    {Refusal::Connections, "ipc_connections_refused", LogConnections},
    {Refusal::UserConnections, "ipc_user_connections_refused", LogUserConnections},
    {Refusal::ConnectRate, "ipc_user_connect_rate_refused", LogConnectRate},
    {Refusal::PendingClosed, "ipc_pending_closed", nullptr},
    {Refusal::ReadPaused, "ipc_read_paused", LogReadPaused},
    {Refusal::ReadPausedUser, "ipc_read_paused_user", LogReadPausedUser},
    {Refusal::Outgoing, "ipc_outgoing_refused", nullptr},
    {Refusal::OutgoingTotal, "ipc_outgoing_total_refused", nullptr},
};

constexpr bool AreRowsInOrder()
{
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (static_cast<size_t>(kRows[i].refusal) != i) {
            return false;
        }
    }
    return std::size(kRows) == static_cast<size_t>(Refusal::OutgoingTotal) + 1;
}
static_assert(AreRowsInOrder(), "one row per refusal, in the order of Refusal");

}  // namespace

bool CountRefusal(Refusal refusal, const RefusalSubject& subject)
{
    const RefusalRow& row = kRows[static_cast<size_t>(refusal)];
    const uint64_t nTotal = CountTransportEvent(row.pszCounter);
    const bool bDue = IsLogLineDue(nTotal);
    if (bDue && row.pfnLine != nullptr) {
        row.pfnLine(subject, static_cast<unsigned long long>(nTotal));
    }
    return bDue;
}

}  // namespace ksu
