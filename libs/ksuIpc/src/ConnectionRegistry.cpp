/*
 * Maps ids to connections behind a shared mutex: lookups and sends share the lock, while adding
 * and removing take it alone. The map holds a shared_ptr to each connection, and whoever must use
 * one beyond the lock takes a reference of its own. Send either queues a frame under the lock or
 * leaves it to write the frame on the calling thread.
 */
#include "ConnectionRegistry.h"

#include "Connection.h"
#include "InlineWriteCredit.h"

#include <atomic>
#include <mutex>

namespace ksu {

uint64_t CConnectionRegistry::NextId()
{
    // Starting at 1 leaves 0 free to mean no connection, as CConnectionCounts::Add uses it.
    // Relaxed order is enough, since the ids only have to differ.
    static std::atomic<uint64_t> s_nNext{1};
    return s_nNext.fetch_add(1, std::memory_order_relaxed);
}

// The handle is the id itself and points to nothing, so it must not be dereferenced. One kept past
// its connection is simply not found.
void* CConnectionRegistry::IdToHandle(uint64_t nId) { return reinterpret_cast<void*>(static_cast<uintptr_t>(nId)); }

uint64_t CConnectionRegistry::HandleToId(void* pHandle)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pHandle));
}

void CConnectionRegistry::Add(const std::shared_ptr<CConnection>& pConnection)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_mapConnection.emplace(pConnection->Id(), pConnection);
}

std::shared_ptr<CConnection> CConnectionRegistry::Find(uint64_t nId) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    return it == m_mapConnection.end() ? nullptr : it->second;
}

bool CConnectionRegistry::GetPeer(uint64_t nId, IpcPeerInfo& info) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it == m_mapConnection.end()) {
        return false;
    }
    // This overwrites the whole of info, so the traffic figures have to be filled in after it.
    info = it->second->Peer();
    it->second->FillTraffic(info);
    return true;
}

void CConnectionRegistry::CountWithheld(uint64_t nId) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_mapConnection.find(nId);
    if (it != m_mapConnection.end()) {
        it->second->CountWithheld();
    }
}

// One clock read for a queued frame: its admission takes far less than the
// credit's shortest refill, so its start stands for its end.
SendResult CConnectionRegistry::Send(uint64_t nId, const char* pData, size_t nLen) const
{
    CInlineWriteCredit::Clock::time_point now = CInlineWriteCredit::Clock::now();
    const SendResult result = SendOrQueue(nId, pData, nLen, now);
    CInlineWriteCredit::Ended(now);
    return result;
}

SendResult CConnectionRegistry::SendOrQueue(uint64_t nId, const char* pData, size_t nLen,
                                            CInlineWriteCredit::Clock::time_point& now) const
{
    // Keeps the connection alive for the write below, when the lock is gone and another thread may
    // remove it from the map.
    std::shared_ptr<CConnection> pWriter;
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        auto it = m_mapConnection.find(nId);
        if (it == m_mapConnection.end()) {
            return SendResult::NotConnected;
        }
        const bool bMayWriteNow = CInlineWriteCredit::Allows(now);
        bool bWriteNow = false;
        const SendResult result = it->second->Send(pData, nLen, bMayWriteNow, bWriteNow);
        it->second->CountSend(result == SendResult::Ok);
        // The connection has settled the frame itself, by queuing or refusing it, so now still
        // holds the start of the send.
        if (!bWriteNow) {
            return result;
        }
        pWriter = it->second;
    }
    const CInlineWriteCredit::Clock::time_point start = now;
    const SendResult result = pWriter->WriteNow(pData, nLen);
    // Moves the caller's time to the end of the write, and the difference is charged to this
    // thread: a write from 100 to 130 microseconds spends 30.
    now = CInlineWriteCredit::Clock::now();
    CInlineWriteCredit::Spend(now - start);
    return result;
}

void CConnectionRegistry::Remove(uint64_t nId)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_mapConnection.erase(nId);
}

std::vector<std::shared_ptr<CConnection>> CConnectionRegistry::TakeAll()
{
    std::unordered_map<uint64_t, std::shared_ptr<CConnection>> mapTaken;
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        // The swap empties the registry in one step, so sends from then on get NotConnected. The
        // caller can close the connections without the lock held, and each may call Remove, which
        // finds nothing to erase.
        mapTaken.swap(m_mapConnection);
    }
    std::vector<std::shared_ptr<CConnection>> vecTaken;
    vecTaken.reserve(mapTaken.size());
    for (auto& entry : mapTaken) {
        vecTaken.push_back(std::move(entry.second));
    }
    return vecTaken;
}

}  // namespace ksu
