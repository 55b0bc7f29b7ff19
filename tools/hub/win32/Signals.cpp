#include "Signals.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace norva {
namespace hub {

namespace {

HANDLE s_hStop = nullptr;    // manual reset: a stop, once asked for, stays asked for
HANDLE s_hStats = nullptr;   // auto reset: one line per request; null when it could not be made
HANDLE s_hReload = nullptr;  // auto reset, the same

// On a thread the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD nEvent)
{
    switch (nEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: SetEvent(s_hStop); return TRUE;
    case CTRL_CLOSE_EVENT:
        SetEvent(s_hStop);
        // The system ends the process as soon as this returns: wait here, so the hub
        // shuts down and exits with its own status (or the system's timeout ends it).
        Sleep(INFINITE);
        return TRUE;
    default: return FALSE;
    }
}

HANDLE CreateRequestEvent(const char* pszKind, const char* pszWhat)
{
    const std::string strEvent =
        std::string("Local\\norva-ipc-hub-") + pszKind + "-" + std::to_string(GetCurrentProcessId());
    const HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, strEvent.c_str());
    if (hEvent == nullptr) {
        std::fprintf(stderr, "norva-ipc-hub: no %s: cannot create the event %s (error %lu)\n", pszWhat,
                     strEvent.c_str(), GetLastError());
    }
    return hEvent;
}

}  // namespace

void CaptureHubSignals()
{
    s_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    s_hStats = CreateRequestEvent("stats", "statistics on request");
    s_hReload = CreateRequestEvent("reload", "reloads");
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

HubSignal WaitHubSignal()
{
    HANDLE arrEvent[3] = {s_hStop};
    HubSignal arrSignal[3] = {HubSignal::Stop};
    DWORD nCount = 1;
    for (const auto& request :
         {std::make_pair(s_hStats, HubSignal::Stats), std::make_pair(s_hReload, HubSignal::Reload)}) {
        if (request.first != nullptr) {
            arrEvent[nCount] = request.first;
            arrSignal[nCount++] = request.second;
        }
    }
    // The lowest signalled index wins, so a stop beats a pending request.
    const DWORD nWait = WaitForMultipleObjects(nCount, arrEvent, FALSE, INFINITE);
    return nWait > WAIT_OBJECT_0 && nWait < WAIT_OBJECT_0 + nCount ? arrSignal[nWait - WAIT_OBJECT_0] : HubSignal::Stop;
}

}  // namespace hub
}  // namespace norva
