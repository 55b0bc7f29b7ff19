// The byte budget of the registration lists per peer user: what the lists of all
// IPC clients of one user hold together, booked when a request is applied and
// given back when the client leaves, so one user's connections cannot make the
// hub hold their lists' limits many times over.
#include "IpcPrivate.h"

#include "registry/RegisterRequest.h"

#include <cassert>

namespace norva {

namespace {

// What a list entry costs beside its bytes: the set's node and the string.
constexpr uint64_t kEntryOverheadBytes = 64;

uint64_t EntryBytes(const std::string& strEntry) { return strEntry.size() + kEntryOverheadBytes; }

uint64_t SetBytes(const std::set<std::string>& setEntries)
{
    uint64_t nBytes = 0;
    for (const std::string& strEntry : setEntries) {
        nBytes += EntryBytes(strEntry);
    }
    return nBytes;
}

uint64_t ListBytes(const IpcClientInfo& info)
{
    return SetBytes(info.setWhiteMsgType) + SetBytes(info.setWhiteClient) + SetBytes(info.setBlackMsgType) +
           SetBytes(info.setBlackClient);
}

// The entries a register would add to a set.
uint64_t AddedBytes(const std::set<std::string>& setHeld, const std::set<std::string>& setAdded)
{
    uint64_t nBytes = 0;
    for (const std::string& strEntry : setAdded) {
        nBytes += setHeld.count(strEntry) == 0 ? EntryBytes(strEntry) : 0;
    }
    return nBytes;
}

uint64_t AddedBytes(const IpcClientInfo& info, const RegisterRequest& request)
{
    return AddedBytes(request.bBlack ? info.setBlackMsgType : info.setWhiteMsgType, request.setMsgType) +
           AddedBytes(request.bBlack ? info.setBlackClient : info.setWhiteClient, request.setClientName);
}

}  // namespace

// Removing entries never needs room. What the request adds to all entries of the
// connection is held against the user of each (they are one user but for a
// host's virtual client given the connection's id).
const IpcClientInfo* CIpcPrivate::FindOverUserBudget(void* pConnId, const RegisterRequest& request) const
{
    if (!request.bReg) {
        return nullptr;
    }
    uint64_t nAdded = 0;
    for (const IpcClientInfo& info : m_lstClient) {
        nAdded += info.pClientIntf->pConnId == pConnId ? AddedBytes(info, request) : 0;
    }
    const uint64_t nBudget = m_nRegMaxBytesPerUser.load();
    for (const IpcClientInfo& info : m_lstClient) {
        if (info.pClientIntf->pConnId != pConnId) {
            continue;
        }
        const auto it = m_mapRegBytesByUser.find(info.strPeerUser);
        const uint64_t nHeld = it != m_mapRegBytesByUser.end() ? it->second : 0;
        if (nAdded > nBudget || nHeld > nBudget - nAdded) {
            return &info;
        }
    }
    return nullptr;
}

// Books the entry's lists as they are now in place of what was booked before.
void CIpcPrivate::BookRegBytes(IpcClientInfo& info)
{
    const uint64_t nBytes = ListBytes(info);
    uint64_t& nUserBytes = m_mapRegBytesByUser[info.strPeerUser];
    assert(nUserBytes >= info.nRegBytes);
    nUserBytes = nUserBytes - info.nRegBytes + nBytes;
    info.nRegBytes = nBytes;
    if (nUserBytes == 0) {
        m_mapRegBytesByUser.erase(info.strPeerUser);
    }
}

// The entry leaves the table; a user with nothing booked leaves the books.
uint64_t CIpcPrivate::ReturnRegBytes(const IpcClientInfo& info)
{
    const auto it = m_mapRegBytesByUser.find(info.strPeerUser);
    if (it == m_mapRegBytesByUser.end()) {
        return 0;
    }
    assert(it->second >= info.nRegBytes);
    it->second -= info.nRegBytes;
    if (it->second == 0) {
        m_mapRegBytesByUser.erase(it);
    }
    return info.nRegBytes;
}

}  // namespace norva
