#include "platform/KsuUtil.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace ksu {

namespace {

std::mutex g_hookMutex;
std::shared_ptr<CToolUtil::SleepHook> g_pSleepHook;
// Lets every sleep without a hook skip the mutex: the worker sleeps once a tick.
std::atomic<bool> g_bHooked{false};

std::shared_ptr<CToolUtil::SleepHook> CurrentHook()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return g_pSleepHook;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

void CToolUtil::SetSleepHook(SleepHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_pSleepHook = hook ? std::make_shared<SleepHook>(std::move(hook)) : nullptr;
    g_bHooked.store(g_pSleepHook != nullptr, std::memory_order_release);
}

}  // namespace ksu
