// The record of who is at the other end of a connection, filled at accept.
#ifndef KSUIPC_PEER_INFO_H
#define KSUIPC_PEER_INFO_H

#include "platform/KsuIpc.h"

#include <cstdint>
#include <string>

namespace ksu {

// The peer accepted now; strUser is its key in the per-user books (cut to fit).
IpcPeerInfo MakePeerInfo(uint32_t nPid, uint32_t nUid, uint32_t nGid, const std::string& strUser);

}  // namespace ksu

#endif
