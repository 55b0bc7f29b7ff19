/*
 * Chooses the directory for the sockets from the environment and the effective user, and prepares
 * it for a server. The path functions only build strings, and the client's list starts with the
 * same address the server derives, so both sides meet when their settings agree. CRuntimeDirectory
 * does the work on disk: Open checks the directory and keeps it open, and Lock and ApplyAccess
 * then act through that descriptor, so they need an Open that succeeded. The lock and the
 * descriptor last until the object is destroyed.
 */
#include "RuntimeDir.h"

#include "TransportLog.h"
#include "ksuIpc/TransportClient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    // An empty variable counts as unset, here and below; an empty XDG_RUNTIME_DIR would otherwise
    // give "/norva".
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

// Works on the text alone and resolves no links. Slashes at the end are skipped first: in
// "/run/norva/" the name ends at index 9, the slash before it is at 4 and the parent ends at 3,
// which gives "/run". "/norva" gives "/", and a bare "norva" gives ".".
std::string ParentOf(const std::string& strDir)
{
    const size_t nEnd = strDir.find_last_not_of('/');
    const size_t nSlash = nEnd == std::string::npos ? std::string::npos : strDir.find_last_of('/', nEnd);
    if (nSlash == std::string::npos) {
        return ".";
    }
    const size_t nParentEnd = strDir.find_last_not_of('/', nSlash);
    return nParentEnd == std::string::npos ? "/" : strDir.substr(0, nParentEnd + 1);
}

// Whoever may write the parent may move the directory away and put another in
// its place, unless the sticky bit keeps entries to their owners.
int CheckParentDirectory(const std::string& strDir)
{
    const std::string strParent = ParentOf(strDir);
    struct stat st {};
    if (::stat(strParent.c_str(), &st) != 0) {
        // Kept at once, since logging may change errno before it is returned.
        const int nError = errno;
        TransportLog("ksuIpc: cannot examine %s, the parent of the runtime directory: %s", strParent.c_str(),
                     std::strerror(nError));
        return nError;
    }
    // Mode 0755 passes for want of foreign write bits and 1777 by its sticky bit, while 0777 and
    // 0775 are refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        TransportLog("ksuIpc: the parent %s of the runtime directory %s is writable by group or others and not "
                     "sticky",
                     strParent.c_str(), strDir.c_str());
        return EPERM;
    }
    return 0;
}

int CheckRuntimeDirectory(int nFd, const std::string& strDir)
{
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer is about the very directory that Lock
    // and ApplyAccess will use, even if the path is renamed meanwhile.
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
    // Only write bits matter here: a directory of mode 0755, left by an earlier server that
    // admitted others, still passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TransportLog("ksuIpc: the runtime directory %s is writable by group or others", strDir.c_str());
        return EPERM;
    }
    return 0;
}

int OpenDirectory(const std::string& strDir, int& nFd)
{
    // O_NOFOLLOW refuses a link in the last part of the path only; links further up are followed.
    // A link or a plain file there shows as ELOOP or ENOTDIR, and both are reported as ENOTDIR.
    nFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd >= 0) {
        return 0;
    }
    const int nError = errno;
    if (nError == ENOTDIR || nError == ELOOP) {
        TransportLog("ksuIpc: the runtime directory %s is not a directory", strDir.c_str());
        return ENOTDIR;
    }
    TransportLog("ksuIpc: cannot examine the runtime directory %s: %s", strDir.c_str(), std::strerror(nError));
    return nError;
}

}  // namespace

CRuntimeDirectory::~CRuntimeDirectory()
{
    // Closing the descriptor is what releases the flock; the lock file itself remains.
    if (m_nLockFd >= 0) {
        ::close(m_nLockFd);
    }
    if (m_nDirFd >= 0) {
        ::close(m_nDirFd);
    }
}

int CRuntimeDirectory::Open(const std::string& strDir)
{
    m_strDir = strDir;
    // The parent is judged before mkdir, so nothing is created in a place that fails the check.
    int nError = CheckParentDirectory(strDir);
    if (nError != 0) {
        return nError;
    }
    // A directory that exists is no failure: it goes through the same checks below as a new one.
    if (::mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        nError = errno;
        TransportLog("ksuIpc: cannot create the runtime directory %s: %s", strDir.c_str(), std::strerror(nError));
        return nError;
    }
    nError = OpenDirectory(strDir, m_nDirFd);
    return nError != 0 ? nError : CheckRuntimeDirectory(m_nDirFd, strDir);
}

// The lock file stays: removing it would let a third server lock a new file
// while the second still holds the old one. Only the server's user may open it.
int CRuntimeDirectory::Lock(const std::string& strName)
{
    const std::string strLock = strName + ".lock";
    // Opened relative to the checked directory, so a path swapped since Open cannot lead the lock
    // elsewhere. O_CREAT also accepts the file an earlier server left.
    m_nLockFd = ::openat(m_nDirFd, strLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_nLockFd < 0) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot open the lock %s/%s: %s", m_strDir.c_str(), strLock.c_str(),
                     std::strerror(nError));
        return nError;
    }
    // LOCK_NB makes a second server fail at once instead of waiting for the first to end. The
    // system drops a flock when its holder dies, so a file left after a crash does not block the
    // next start.
    if (::flock(m_nLockFd, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    const int nError = errno;
    if (nError == EWOULDBLOCK) {
        TransportLog("ksuIpc: another server answers at %s/%s (it holds the lock %s); not listening", m_strDir.c_str(),
                     strName.c_str(), strLock.c_str());
        return EADDRINUSE;
    }
    TransportLog("ksuIpc: cannot lock %s/%s: %s", m_strDir.c_str(), strLock.c_str(), std::strerror(nError));
    return nError;
}

// The group first: a change of owner may clear mode bits.
int CRuntimeDirectory::ApplyAccess(const EndpointAccess& access)
{
    // An owner of -1 leaves the owner as it is. The chain stops at the first call that fails, so
    // errno below belongs to that call.
    const bool bDone = (!access.bGroup || ::fchown(m_nDirFd, static_cast<uid_t>(-1), access.nGid) == 0) &&
                       ::fchmod(m_nDirFd, access.nDirMode) == 0;
    if (!bDone) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot open the runtime directory %s to the admitted users: %s", m_strDir.c_str(),
                     std::strerror(nError));
        return nError;
    }
    return 0;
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
    // For uid 1000 with neither variable set the list is /tmp/norva-1000/name, then
    // /run/norva/name. For root both are the same path, which is listed once.
    if ((pszDir == nullptr || *pszDir == '\0') && vecAddress.front() != strSystem) {
        vecAddress.push_back(strSystem);
    }
    return vecAddress;
}

}  // namespace ksu
