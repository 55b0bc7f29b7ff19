/*
 * Reads and sets the calling thread's last-error code through GetLastError and SetLastError.
 */
#include "shim/SystemError.h"

#include <windows.h>

namespace norva {
namespace shim {

int LastErrorCode() { return static_cast<int>(GetLastError()); }

void SetLastErrorCode(int nCode) { SetLastError(static_cast<DWORD>(nCode)); }

}  // namespace shim
}  // namespace norva
