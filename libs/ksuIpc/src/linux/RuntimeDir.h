// The directory that holds the endpoint's socket, and its safety checks.
#ifndef KSUIPC_RUNTIME_DIR_H
#define KSUIPC_RUNTIME_DIR_H

#include "EndpointAccess.h"

#include <string>
#include <sys/types.h>

namespace ksu {

// Where a service keeps its socket: the directory of a hub run by root.
extern const char* const kSystemRuntimeDirectory;

// NORVA_IPC_DIR, else $XDG_RUNTIME_DIR/norva, else DefaultRuntimeDirectory(euid).
std::string RuntimeDirectory();
// Without a setting: /run/norva for root, /tmp/norva-<uid> for anyone else.
std::string DefaultRuntimeDirectory(uid_t nEuid);
// Creates the directory (mode 0700) when missing and checks that it is a
// directory of the effective user that neither group nor others may write; then
// gives it the group and mode of the access: 0, or an errno-style code (the
// reason is logged).
int PrepareRuntimeDirectory(const std::string& strDir, const EndpointAccess& access);

}  // namespace ksu

#endif
