/*
 * Sums the process's kernel and user time in microseconds, or gives 0 when the query fails.
 */
#include "ProcessCpu.h"

#include <windows.h>

namespace norva {

namespace {
uint64_t Ticks100ns(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
}  // namespace

uint64_t ProcessCpuMicroseconds()
{
    FILETIME ftCreation{}, ftExit{}, ftKernel{}, ftUser{};
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser)) {
        return 0;
    }
    // FILETIME counts 100 ns units: 25 of them give 2.
    return (Ticks100ns(ftKernel) + Ticks100ns(ftUser)) / 10u;
}

}  // namespace norva
