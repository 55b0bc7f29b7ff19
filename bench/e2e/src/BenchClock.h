// The clocks of the end-to-end benchmark. Wall time is CLOCK_MONOTONIC, shared
// by every process on the machine, so a send time stamped in one process and a
// receive time read in another give a latency. CPU time is read for other
// processes, in ns (utime and stime of /proc/PID/stat count in 10 ms ticks, too
// coarse for a few hundred messages).
#ifndef NORVA_BENCH_CLOCK_H
#define NORVA_BENCH_CLOCK_H

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>

namespace bench {

inline uint64_t MonoNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

inline void SleepUntilNs(uint64_t nWhen)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(nWhen / 1000000000ULL);
    ts.tv_nsec = static_cast<long>(nWhen % 1000000000ULL);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

inline void SleepNs(uint64_t nNs) { SleepUntilNs(MonoNs() + nNs); }

// CPU time (user and system, every thread) another process has used, in ns; 0
// when the process is gone.
inline uint64_t ProcessCpuNs(int nPid)
{
    clockid_t clock{};
    timespec ts{};
    if (nPid <= 0 || ::clock_getcpuclockid(nPid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// CPU time one thread of another process has used, in ns: the first field of
// its schedstat (a thread's CPU clock cannot be read from outside its process).
// The thread is found by its name; 0 when there is none.
inline uint64_t ThreadCpuNs(int nPid, const std::string& strName)
{
    const std::string strTasks = "/proc/" + std::to_string(nPid) + "/task";
    DIR* pDir = ::opendir(strTasks.c_str());
    uint64_t nCpu = 0;
    while (pDir != nullptr) {
        const dirent* pEntry = ::readdir(pDir);
        if (pEntry == nullptr) {
            break;
        }
        const std::string strTask = strTasks + "/" + pEntry->d_name;
        std::string strComm;
        std::ifstream(strTask + "/comm") >> strComm;
        if (strComm == strName) {
            std::ifstream(strTask + "/schedstat") >> nCpu;
            break;
        }
    }
    if (pDir != nullptr) {
        ::closedir(pDir);
    }
    return nCpu;
}

}  // namespace bench

#endif
