/*
 * Reads the CPU time of all the process's threads through the POSIX process clock.
 */
#include "ProcessCpu.h"

#include <ctime>

namespace norva {

uint64_t ProcessCpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace norva
