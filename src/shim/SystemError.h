// The few Win32 facilities the library uses, with their POSIX stand-ins. The
// library's entry point (DllMain, DisableThreadLibraryCalls) lives in the Windows
// implementation of this shim; on Linux the library has no entry point.
#ifndef NORVA_SHIM_SYSTEM_ERROR_H
#define NORVA_SHIM_SYSTEM_ERROR_H

#include <cstdint>

namespace norva {
namespace shim {

// The system's last-error code as the previous call left it: GetLastError on
// Windows, errno on POSIX. Read it at once after the call that failed.
int LastErrorCode();
// Sets that code, as a transport does when it refuses a call.
void SetLastErrorCode(int nCode);

}  // namespace shim
}  // namespace norva

#endif
