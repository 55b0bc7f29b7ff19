#include "shim/SystemError.h"

#include <windows.h>

namespace norva {
namespace shim {

int LastErrorCode() { return static_cast<int>(GetLastError()); }

void SetLastErrorCode(int nCode) { SetLastError(static_cast<DWORD>(nCode)); }

}  // namespace shim
}  // namespace norva

// Nothing runs at load or unload; per-thread notifications are not wanted.
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD nReason, LPVOID)
{
    if (nReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}
