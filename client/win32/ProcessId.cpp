/*
 * Returns the calling process's Windows id, an unsigned DWORD that widens implicitly.
 */
#include "ProcessId.h"

#include <windows.h>

namespace norva {

uint64_t CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace norva
