/*
 * Stands in for the resource monitor in tests: the CMonitor methods answer from one shared
 * MonitorState and record their calls there. A mutex guards that state, and Reset puts it back to
 * its defaults between tests.
 */
#include "FakeMonitor.h"

template class CSingleton<CMonitor>;

namespace norva::test::fake {

void MonitorState::Reset()
{
    std::lock_guard<std::mutex> guard(mutex);
    bResourceLimited = true;
    vecHeartbeat.clear();
    nSleepByCpuCalls = 0;
    fnStamp = nullptr;
    fnOnSleepByCpu = nullptr;
}

MonitorState& Monitor()
{
    static MonitorState state;
    return state;
}

}  // namespace norva::test::fake

CMonitor::CMonitor() : m_pState(nullptr) {}
CMonitor::~CMonitor() = default;

bool CMonitor::IsResourceLimited()
{
    std::lock_guard<std::mutex> guard(fake::Monitor().mutex);
    return fake::Monitor().bResourceLimited;
}

void CMonitor::SetThreadHeartbeat(uint32_t nThreadId, const std::string& strName, int nTimeoutSeconds)
{
    fake::MonitorState& state = fake::Monitor();
    std::lock_guard<std::mutex> guard(state.mutex);
    // fnStamp runs with the mutex held, so it must not call back into CMonitor or Reset: the mutex
    // is not recursive.
    state.vecHeartbeat.push_back(
        fake::Heartbeat{nThreadId, strName, nTimeoutSeconds, state.fnStamp ? state.fnStamp() : 0});
}

void CMonitor::SleepByCpuUsage()
{
    fake::MonitorState& state = fake::Monitor();
    std::function<void()> fnHook;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        ++state.nSleepByCpuCalls;
        // Copied under the lock and called after it, so the hook may itself use the monitor or
        // reset the state.
        fnHook = state.fnOnSleepByCpu;
    }
    if (fnHook) {
        fnHook();
    }
}

std::vector<std::string> CMonitor::StaleThreads() { return {}; }
