/*
 * Turns the allow list into directory and socket modes, the widest kind of entry deciding, and
 * applies the socket's part to its path.
 */
#include "EndpointAccess.h"

#include "TransportLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ksu {

EndpointAccess EndpointAccessFor(const AllowList& allow, uid_t nOwnUid)
{
    // With own uid 1000, a list of 0 and 1000 gives false; adding 1001 gives true, which outranks
    // the group.
    const bool bOtherUid = std::any_of(allow.vecUid.begin(), allow.vecUid.end(),
                                       [nOwnUid](uid_t nUid) { return nUid != nOwnUid && nUid != 0; });
    if (bOtherUid) {
        return EndpointAccess{0711, 0666, allow.bGroup, allow.nGid};
    }
    if (allow.bGroup) {
        return EndpointAccess{0710, 0660, true, allow.nGid};
    }
    return EndpointAccess{0700, 0600, false, 0};
}

// The group first: a change of owner may clear mode bits.
int ApplySocketAccess(const std::string& strPath, const EndpointAccess& access)
{
    // Owner -1 leaves the owner unchanged. A failed chown skips chmod, so errno belongs to the
    // call that failed.
    const bool bDone = (!access.bGroup || ::chown(strPath.c_str(), static_cast<uid_t>(-1), access.nGid) == 0) &&
                       ::chmod(strPath.c_str(), access.nSocketMode) == 0;
    if (!bDone) {
        // Saved first, since logging may overwrite errno.
        const int nError = errno;
        TransportLog("ksuIpc: cannot open %s to the admitted users: %s", strPath.c_str(), std::strerror(nError));
        return nError;
    }
    return 0;
}

}  // namespace ksu
