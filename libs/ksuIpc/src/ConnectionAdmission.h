// The connection limits at accept, shared by the platforms' listeners: the
// count in total and per peer user, the rate of new connections per peer user,
// and the connections still without HELLO.
//
// Threads: the transport thread.
#ifndef KSUIPC_CONNECTION_ADMISSION_H
#define KSUIPC_CONNECTION_ADMISSION_H

#include "Connection.h"

#include <memory>
#include <string>

namespace ksu {

// Once the peer's user is admitted: whether one more connection of it fits. When
// not, the refusal is counted and logged, and the caller closes the new one.
bool HasRoomForConnection(const ConnectionContext& context, const std::string& strUser);
// Registers and starts a new connection of that peer, and closes the oldest one
// still without HELLO when there are too many of those now.
void StartConnection(const ConnectionContext& context, const std::shared_ptr<CConnection>& pConnection,
                     const IpcPeerInfo& peer);

}  // namespace ksu

#endif
