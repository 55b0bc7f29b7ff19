// The directory that holds the endpoint's socket, and its safety checks.
#ifndef KSUIPC_RUNTIME_DIR_H
#define KSUIPC_RUNTIME_DIR_H

#include <string>

namespace ksu {

// NORVA_IPC_DIR, else $XDG_RUNTIME_DIR/norva, else /tmp/norva-<euid>.
std::string RuntimeDirectory();
// Creates the directory (mode 0700) when missing and checks that it is a
// directory of the effective user that neither group nor others may write:
// 0, or an errno-style code (the reason is logged).
int PrepareRuntimeDirectory(const std::string& strDir);

}  // namespace ksu

#endif
