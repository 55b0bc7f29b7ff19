#include "RuntimeDir.h"

#include "TransportLog.h"
#include "ksuIpc/IpcClient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksu {

const char* const kSystemRuntimeDirectory = "/run/norva";

std::string DefaultRuntimeDirectory(uid_t nEuid)
{
    return nEuid == 0 ? kSystemRuntimeDirectory : "/tmp/norva-" + std::to_string(nEuid);
}

std::string RuntimeDirectory()
{
    const char* pszDir = std::getenv("NORVA_IPC_DIR");
    if (pszDir != nullptr && *pszDir != '\0') {
        return pszDir;
    }
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (pszRuntime != nullptr && *pszRuntime != '\0') {
        return std::string(pszRuntime) + "/norva";
    }
    return DefaultRuntimeDirectory(::geteuid());
}

namespace {

int CheckRuntimeDirectory(int nFd, const std::string& strDir)
{
    struct stat st {};
    if (::fstat(nFd, &st) != 0) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot examine the runtime directory %s: %s", strDir.c_str(), std::strerror(nError));
        return nError;
    }
    if (st.st_uid != ::geteuid()) {
        TransportLog("ksuIpc: the runtime directory %s belongs to uid %u, not to this user", strDir.c_str(),
                     static_cast<unsigned>(st.st_uid));
        return EPERM;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TransportLog("ksuIpc: the runtime directory %s is writable by group or others", strDir.c_str());
        return EPERM;
    }
    return 0;
}

// The group first: a change of owner may clear mode bits.
int OpenRuntimeDirectory(int nFd, const std::string& strDir, const EndpointAccess& access)
{
    const bool bDone = (!access.bGroup || ::fchown(nFd, static_cast<uid_t>(-1), access.nGid) == 0) &&
                       ::fchmod(nFd, access.nDirMode) == 0;
    if (!bDone) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot open the runtime directory %s to the admitted users: %s", strDir.c_str(),
                     std::strerror(nError));
        return nError;
    }
    return 0;
}

}  // namespace

// Checked and changed through one descriptor, so the directory changed is the one checked.
int PrepareRuntimeDirectory(const std::string& strDir, const EndpointAccess& access)
{
    if (::mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot create the runtime directory %s: %s", strDir.c_str(), std::strerror(nError));
        return nError;
    }
    const int nFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0) {
        const int nError = errno;
        if (nError == ENOTDIR || nError == ELOOP) {
            TransportLog("ksuIpc: the runtime directory %s is not a directory", strDir.c_str());
            return ENOTDIR;
        }
        TransportLog("ksuIpc: cannot examine the runtime directory %s: %s", strDir.c_str(), std::strerror(nError));
        return nError;
    }
    int nError = CheckRuntimeDirectory(nFd, strDir);
    if (nError == 0) {
        nError = OpenRuntimeDirectory(nFd, strDir, access);
    }
    ::close(nFd);
    return nError;
}

std::string IpcEndpointAddress(const std::string& strEndpointName)
{
    return RuntimeDirectory() + "/" + strEndpointName;
}

// A hub run as a service serves every user from the system directory, so a
// client without NORVA_IPC_DIR looks there after its own.
std::vector<std::string> ClientEndpointAddresses(const std::string& strEndpointName)
{
    std::vector<std::string> vecAddress = {IpcEndpointAddress(strEndpointName)};
    const char* pszDir = std::getenv("NORVA_IPC_DIR");
    const std::string strSystem = std::string(kSystemRuntimeDirectory) + "/" + strEndpointName;
    if ((pszDir == nullptr || *pszDir == '\0') && vecAddress.front() != strSystem) {
        vecAddress.push_back(strSystem);
    }
    return vecAddress;
}

}  // namespace ksu
