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
// The runtime directory of one server, held open from its checks to the
// server's end, so that what is changed is what was checked, and locked so that
// one server at a time serves an endpoint there. Every call returns 0 or an
// errno-style code, and logs the reason of a failure.
class CRuntimeDirectory {
public:
    CRuntimeDirectory() = default;
    // Lets go of the lock.
    ~CRuntimeDirectory();
    CRuntimeDirectory(const CRuntimeDirectory&) = delete;
    CRuntimeDirectory& operator=(const CRuntimeDirectory&) = delete;

    // Creates the directory (mode 0700) when missing and checks that it is a
    // directory of the effective user that neither group nor others may write,
    // in a parent that no other user may write (unless it is sticky, as /tmp).
    // Changes nothing of a directory that exists.
    int Open(const std::string& strDir);
    // Takes the lock of the endpoint of that name for as long as this object
    // lives: EADDRINUSE while another server holds it.
    int Lock(const std::string& strName);
    // Gives the directory the group and mode of the access.
    int ApplyAccess(const EndpointAccess& access);

private:
    std::string m_strDir;
    int m_nDirFd = -1;
    int m_nLockFd = -1;
};

}  // namespace ksu

#endif
