// The rate limit of an IPC client: at most nQps queued messages per window of
// 100 worker ticks.
#include "IpcPrivate.h"

#include <limits>

namespace norva {

namespace {

constexpr uint32_t kQpsWindowTicks = 100;

}  // namespace

// The worker and host threads may apply this to one client at once, each holding
// the table only shared: the window check, reset, count and comparison are one
// step under m_qpsMutex. The clock is read inside it, so a thread with an older
// tick cannot move a window back. Ticks are the low 32 bits of the counter and
// their difference wraps, so a window also spans the wrap-around.
bool CIpcPrivate::CountInQpsWindow(CIpcClientPriIntf* pClient)
{
    ksu::CMutexLockUtil guard(m_qpsMutex);
    const uint32_t nTick = static_cast<uint32_t>(m_nLoopCount.load());
    if (nTick - pClient->nQpsTick >= kQpsWindowTicks) {
        pClient->nQpsCount = 0;
        pClient->nQpsTick = nTick;
    }
    if (pClient->nQpsCount < std::numeric_limits<int32_t>::max()) {
        ++pClient->nQpsCount;
    }
    return pClient->nQpsCount > pClient->nQps;
}

}  // namespace norva
