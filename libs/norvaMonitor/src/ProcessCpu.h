#ifndef NORVAMONITOR_PROCESS_CPU_H
#define NORVAMONITOR_PROCESS_CPU_H

#include <cstdint>

namespace norva {

// CPU time the whole process has used so far, in microseconds.
uint64_t ProcessCpuMicroseconds();

}  // namespace norva

#endif
