#include "ProcessCpu.h"
#include "platform/NorvaMonitor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

template class CSingleton<CMonitor>;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultCeilingPercent = 50.0;
constexpr std::chrono::microseconds kMaxThrottle{100000};
constexpr std::chrono::microseconds kUsageWindow{1000000};
// The process clock is a system call that sums every thread. While the window's
// use is at most half the ceiling, it is read once per this interval; nearer the
// ceiling, at every call.
constexpr std::chrono::microseconds kQuietReadEvery{100000};

double CeilingPercent()
{
    const char* pszCeiling = std::getenv("NORVA_CPU_CEILING");
    if (pszCeiling == nullptr || *pszCeiling == '\0') {
        return kDefaultCeilingPercent;
    }
    char* pEnd = nullptr;
    const double dCeiling = std::strtod(pszCeiling, &pEnd);
    return (*pEnd == '\0' && dCeiling > 0.0) ? dCeiling : kDefaultCeilingPercent;
}

struct Heartbeat {
    std::string strName;
    int nTimeoutSeconds;
    Clock::time_point lastBeat;
};

}  // namespace

struct CMonitor::CState {
    std::mutex mutex;
    std::map<uint32_t, Heartbeat> mapHeartbeat;
    // Start of the current usage window: wall time and process CPU time.
    Clock::time_point windowStart = Clock::now();
    uint64_t nWindowCpuUs = norva::ProcessCpuMicroseconds();
    Clock::time_point lastRead = windowStart;
    bool bQuiet = false;  // the last reading's use was at most half the ceiling

    // A window ends at a reading, so no use goes uncounted across windows.
    bool IsReadDue(Clock::time_point now) const
    {
        return !bQuiet || now - lastRead >= kQuietReadEvery || now - windowStart >= kUsageWindow;
    }
    // The throttle that brings the window back under the ceiling.
    std::chrono::microseconds ReadUsage(Clock::time_point now);
};

std::chrono::microseconds CMonitor::CState::ReadUsage(Clock::time_point now)
{
    const uint64_t nCpuUs = norva::ProcessCpuMicroseconds();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - windowStart);
    const double dUsedUs = static_cast<double>(nCpuUs - nWindowCpuUs);
    // The wall time in which that much CPU stays under the ceiling.
    const double dAllowedWallUs = dUsedUs * 100.0 / CeilingPercent();
    const auto wanted = std::chrono::microseconds(static_cast<int64_t>(dAllowedWallUs)) - elapsed;
    lastRead = now;
    bQuiet = dAllowedWallUs * 2.0 <= static_cast<double>(elapsed.count());
    if (elapsed >= kUsageWindow) {
        windowStart = now;
        nWindowCpuUs = nCpuUs;
    }
    return std::clamp(wanted, std::chrono::microseconds{0}, kMaxThrottle);
}

CMonitor::CMonitor() : m_pState(new CState) {}

CMonitor::~CMonitor() { delete m_pState; }

bool CMonitor::IsResourceLimited()
{
    const char* pszUnlimited = std::getenv("NORVA_CPU_UNLIMITED");
    return pszUnlimited == nullptr || std::string(pszUnlimited) != "1";
}

void CMonitor::SetThreadHeartbeat(uint32_t nThreadId, const std::string& strName, int nTimeoutSeconds)
{
    std::lock_guard<std::mutex> guard(m_pState->mutex);
    m_pState->mapHeartbeat[nThreadId] = Heartbeat{strName, nTimeoutSeconds, Clock::now()};
}

std::vector<std::string> CMonitor::StaleThreads()
{
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_pState->mutex);
    std::vector<std::string> vecStale;
    for (const auto& entry : m_pState->mapHeartbeat) {
        if (now - entry.second.lastBeat > std::chrono::seconds(entry.second.nTimeoutSeconds)) {
            vecStale.push_back(entry.second.strName);
        }
    }
    return vecStale;
}

void CMonitor::SleepByCpuUsage()
{
    std::chrono::microseconds throttle{0};
    {
        std::lock_guard<std::mutex> guard(m_pState->mutex);
        const Clock::time_point now = Clock::now();
        if (m_pState->IsReadDue(now)) {
            throttle = m_pState->ReadUsage(now);
        }
    }
    if (throttle.count() > 0) {
        std::this_thread::sleep_for(throttle);
    }
}
