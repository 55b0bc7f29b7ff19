// The system's error code, the one Win32 facility the core uses, with its Linux
// stand-in (shim/linux/, shim/win32/). The Windows library's entry point lives
// beside it (shim/win32/DllMain.cpp); on Linux the library has no entry point.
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
