// Who can reach the endpoint's socket through the file system: just the users
// the server admits. The peer check at accept stays the gate; these modes only
// keep everyone else from getting that far.
#ifndef KSUIPC_ENDPOINT_ACCESS_H
#define KSUIPC_ENDPOINT_ACCESS_H

#include "PeerPolicy.h"

#include <string>
#include <sys/types.h>

namespace ksu {

struct EndpointAccess {
    mode_t nDirMode;
    mode_t nSocketMode;
    bool bGroup;  // the directory and the socket belong to the group nGid
    gid_t nGid;
};

// No one else admitted: 0700 and 0600. Other users listed by uid: 0711 and 0666
// (anyone may pass through the directory, not list it, and reach the socket).
// Only a group: 0710 and 0660, both given that group. The server's own user and
// root, when listed, change nothing: they are admitted anyway.
EndpointAccess EndpointAccessFor(const AllowList& allow, uid_t nOwnUid);

// Gives the bound socket at strPath its group and mode: 0, or an errno-style code (logged).
int ApplySocketAccess(const std::string& strPath, const EndpointAccess& access);

}  // namespace ksu

#endif
