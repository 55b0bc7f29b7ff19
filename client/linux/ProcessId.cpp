/*
 * Returns the calling process's POSIX id, cast because pid_t is signed.
 */
#include "ProcessId.h"

#include <unistd.h>

namespace norva {

uint64_t CurrentProcessId() { return static_cast<uint64_t>(::getpid()); }

}  // namespace norva
