#include "System.h"
#include "platform/KsuUtil.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace ksu {

namespace {

std::mutex g_hookMutex;
std::shared_ptr<CToolUtil::SleepHook> g_pSleepHook;
// Lets every sleep without a hook skip the mutex: the worker sleeps once a tick.
std::atomic<bool> g_bHooked{false};

// The end of this thread's last sleep, as it was due.
thread_local std::chrono::steady_clock::time_point tl_lastDue;
thread_local bool tl_bSlackSet = false;

std::shared_ptr<CToolUtil::SleepHook> CurrentHook()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return g_pSleepHook;
}

// A thread that sleeps again within one period wakes on the period's grid, so
// its own work, the timer slack and the wake-up delay do not stretch a loop of
// sleeps; one that comes later than a period starts a new grid.
void SleepOnCadence(std::chrono::milliseconds period)
{
    if (!tl_bSlackSet) {
        sys::UseTightTimerSlack();
        tl_bSlackSet = true;
    }
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point due = tl_lastDue + period;
    if (due <= now || due > now + period) {
        due = now + period;
    }
    tl_lastDue = due;
    std::this_thread::sleep_until(due);
}

}  // namespace

void CToolUtil::msleep(uint64_t nMilliseconds)
{
    if (g_bHooked.load(std::memory_order_acquire)) {
        std::shared_ptr<SleepHook> pHook = CurrentHook();
        if (pHook) {
            (*pHook)(nMilliseconds);
            return;
        }
    }
    SleepOnCadence(std::chrono::milliseconds(nMilliseconds));
}

void CToolUtil::SetSleepHook(SleepHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_pSleepHook = hook ? std::make_shared<SleepHook>(std::move(hook)) : nullptr;
    g_bHooked.store(g_pSleepHook != nullptr, std::memory_order_release);
}

void CToolUtil::ReleaseFreeMemory() { sys::TrimHeap(); }

}  // namespace ksu
