/*
 * Works out after a failed start what stood in the way, by looking at the address and its
 * directory. The checks run in a fixed order and the first that matches gives the answer; the
 * transport's own reason is the fallback.
 */
#include "StartFailure.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace norva {
namespace hub {

namespace {

// "/run/hub.sock" gives "/run", "/hub.sock" gives "/", and a bare "hub.sock" gives "." for the
// current directory.
std::string ParentDir(const std::string& strPath)
{
    const size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// The mask drops the file type bits, so 040755 prints as "0755" and the text always fits the
// buffer.
std::string OctalMode(mode_t nMode)
{
    char szMode[8];
    std::snprintf(szMode, sizeof(szMode), "%04o", static_cast<unsigned>(nMode & 07777));
    return szMode;
}

}  // namespace

std::string DescribeStartFailure(const std::string& strEndpointAddress, const std::string& strTransportReason)
{
    // One byte less than the field, for the terminating NUL.
    constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;
    if (strEndpointAddress.size() > kMaxSocketPath) {
        return "the socket path " + strEndpointAddress + " is too long (" + std::to_string(strEndpointAddress.size()) +
               " bytes, at most " + std::to_string(kMaxSocketPath) + "); choose a shorter --runtime-dir";
    }
    const std::string strDir = ParentDir(strEndpointAddress);
    struct stat dirStat {};
    // A directory the transport refused to make is missing for the transport's reason.
    if (stat(strDir.c_str(), &dirStat) != 0) {
        return strTransportReason.empty()
                   ? "the runtime directory " + strDir + " cannot be used: " + std::strerror(errno)
                   : strTransportReason;
    }
    if (!S_ISDIR(dirStat.st_mode)) {
        return "the runtime directory " + strDir + " is not a directory";
    }
    if (dirStat.st_uid != geteuid()) {
        return "the runtime directory " + strDir + " belongs to uid " + std::to_string(dirStat.st_uid) +
               ", not to this user (uid " + std::to_string(geteuid()) + ")";
    }
    // Either bit is enough: 0775 is reported for its group bit, while 0755 passes.
    if ((dirStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the runtime directory " + strDir + " is writable by group or others (mode " +
               OctalMode(dirStat.st_mode) + "); only its owner may write it";
    }
    struct stat socketStat {};
    // lstat does not follow links, so a symbolic link at the address is not taken for a socket.
    if (lstat(strEndpointAddress.c_str(), &socketStat) == 0 && S_ISSOCK(socketStat.st_mode)) {
        return "another hub is already serving on " + strEndpointAddress;
    }
    return "the transport refused to listen on " + strEndpointAddress +
           (strTransportReason.empty() ? std::string(" (its reason is in the log)") : ": " + strTransportReason);
}

}  // namespace hub
}  // namespace norva
