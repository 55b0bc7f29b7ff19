// The queue between threads that both of the core's queues are: first in, first
// out, bounded by a count and a byte budget, dropping and counting what does not
// fit. The limits come with each push, so a new configuration applies to the
// next item. Any thread; the queue's mutex is the only lock it takes.
#ifndef NORVA_BOUNDED_QUEUE_H
#define NORVA_BOUNDED_QUEUE_H

#include "platform/KsuUtil.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>

namespace norva {

// pfnBytes gives what an item counts against the byte budget.
template <class T, uint64_t (*pfnBytes)(const T&)>
class CBoundedQueue {
public:
    // 0 when the item was queued; else it was dropped (not copied), and the result
    // is the number of drops since the last TakeDropCount, this one included.
    template <class U>
    uint64_t Push(U&& item, int64_t nMaxCount, uint64_t nMaxBytes)
    {
        const uint64_t nBytes = pfnBytes(item);
        ksu::CMutexLockUtil guard(m_mutex);
        if (static_cast<int64_t>(m_lstItem.size()) < nMaxCount && m_nBytes.load() + nBytes <= nMaxBytes) {
            m_lstItem.push_back(std::forward<U>(item));
            m_nBytes.fetch_add(nBytes);
            return 0;
        }
        return ++m_nDropCount;
    }

    // Moves the front node to the end of lstOut, so the item is neither copied
    // nor freed under the mutex. False when the queue is empty.
    bool PopFront(std::list<T>& lstOut)
    {
        ksu::CMutexLockUtil guard(m_mutex);
        if (m_lstItem.empty()) {
            return false;
        }
        m_nBytes.fetch_sub(pfnBytes(m_lstItem.front()));
        lstOut.splice(lstOut.end(), m_lstItem, m_lstItem.begin());
        return true;
    }

    // Empties the queue and hands over what it held.
    std::list<T> TakeAll()
    {
        std::list<T> lstTaken;
        ksu::CMutexLockUtil guard(m_mutex);
        lstTaken.swap(m_lstItem);
        m_nBytes = 0;
        return lstTaken;
    }

    // Drops since the last call; counted anew from 0.
    uint64_t TakeDropCount()
    {
        ksu::CMutexLockUtil guard(m_mutex);
        return std::exchange(m_nDropCount, 0);
    }

    size_t Count()
    {
        ksu::CMutexLockUtil guard(m_mutex);
        return m_lstItem.size();
    }

    // Read without the mutex, for the statistics.
    uint64_t Bytes() const { return m_nBytes.load(); }

private:
    ksu::CMutexUtil m_mutex;
    std::list<T> m_lstItem;
    std::atomic<uint64_t> m_nBytes{0};
    uint64_t m_nDropCount = 0;
};

}  // namespace norva

#endif
