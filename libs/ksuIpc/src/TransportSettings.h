// The transport's settings, read from the environment when a server starts
// listening or a client connects, so that a host can set them before either.
#ifndef KSUIPC_TRANSPORT_SETTINGS_H
#define KSUIPC_TRANSPORT_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace ksu {

struct TransportSettings {
    size_t nMaxPayload;   // NORVA_IPC_MAX_FRAME: the largest payload of a frame
    size_t nMaxOutgoing;  // NORVA_IPC_MAX_OUTGOING: bytes a connection may have queued
    int nHelloTimeoutMs;  // NORVA_IPC_HELLO_TIMEOUT_MS: for tests; HELLO is due within 5 s
};

TransportSettings ReadTransportSettings();

// The value of the variable when it is a whole number from 1 to nMax; else
// nDefault (a set but unusable value is logged).
size_t ReadSizeSetting(const char* pszName, size_t nDefault, size_t nMax);

// The entries of a comma-separated list setting (null: none), empty ones left out.
std::vector<std::string> SplitSettingList(const char* pszList);

}  // namespace ksu

#endif
