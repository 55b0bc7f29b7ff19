// The start of an admitted connection, shared by the platforms' listeners: its
// entry in the registry and the peer book, and room made among those still
// without HELLO.
//
// Threads: the transport thread.
#ifndef KSUIPC_CONNECTION_START_H
#define KSUIPC_CONNECTION_START_H

#include "Connection.h"

#include <memory>

namespace ksu {

// Registers and starts a new connection of that peer, and closes the oldest one
// still without HELLO when there are too many of those now.
void StartConnection(const ConnectionContext& context, const std::shared_ptr<CConnection>& pConnection,
                     const IpcPeerInfo& peer);

}  // namespace ksu

#endif
