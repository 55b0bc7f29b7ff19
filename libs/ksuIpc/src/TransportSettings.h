// The transport's settings, read from the environment when a server starts
// listening or a client connects, so that a host can set them before either.
#ifndef KSUIPC_TRANSPORT_SETTINGS_H
#define KSUIPC_TRANSPORT_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace ksu {

struct TransportSettings {
    size_t nMaxPayload;          // NORVA_IPC_MAX_FRAME: the largest payload of a frame
    size_t nMaxOutgoing;         // NORVA_IPC_MAX_OUTGOING: bytes a connection may have queued
    size_t nMaxOutgoingTotal;    // NORVA_IPC_MAX_OUTGOING_TOTAL: the same over all connections
    size_t nMaxIncoming;         // NORVA_IPC_MAX_INCOMING: bytes handed to the core, not yet given back
    size_t nMaxIncomingPerUser;  // NORVA_IPC_MAX_INCOMING_PER_USER: the same over a peer user's connections
    size_t nMaxPending;          // NORVA_IPC_MAX_PENDING: connections that have not said HELLO
    size_t nMaxPerUser;          // NORVA_IPC_MAX_PER_USER: connections of one peer user
    size_t nMaxConnections;      // NORVA_IPC_MAX_CONNECTIONS: connections in total
    size_t nMaxName;             // NORVA_IPC_MAX_NAME: bytes of the name HELLO carries
    int nHelloTimeoutMs;         // NORVA_IPC_HELLO_TIMEOUT_MS: for tests; HELLO is due within 5 s

    // NORVA_IPC_MAX_INCOMING_RECORDS: data callbacks of a connection not yet given
    // back; NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER: the same over a peer user's
    // connections; NORVA_IPC_MAX_CONNECT_RATE: new connections a second of a peer user.
    size_t nMaxIncomingRecords;
    size_t nMaxIncomingRecordsPerUser;
    size_t nMaxConnectRate;
};

TransportSettings ReadTransportSettings();

// The value of the variable when it is a whole number from 1 to nMax; else
// nDefault (a set but unusable value is logged).
size_t ReadSizeSetting(const char* pszName, size_t nDefault, size_t nMax);

// The entries of a comma-separated list setting (null: none), empty ones left out.
std::vector<std::string> SplitSettingList(const char* pszList);

}  // namespace ksu

#endif
