// The library's entry point.
#include <windows.h>

// Nothing runs at load or unload; per-thread notifications are not wanted.
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD nReason, LPVOID)
{
    if (nReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}
