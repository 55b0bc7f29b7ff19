#include "PeerInfo.h"

#include <chrono>
#include <cstdio>

namespace ksu {

IpcPeerInfo MakePeerInfo(uint32_t nPid, uint32_t nUid, uint32_t nGid, const std::string& strUser)
{
    IpcPeerInfo info{};
    info.nPid = nPid;
    info.nUid = nUid;
    info.nGid = nGid;
    info.nConnectedAtMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::snprintf(info.szUser, sizeof(info.szUser), "%s", strUser.c_str());
    return info;
}

}  // namespace ksu
