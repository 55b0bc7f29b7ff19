#include "Signals.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace norva {
namespace hub {

namespace {

HANDLE s_hStop = nullptr;   // manual reset: a stop, once asked for, stays asked for
HANDLE s_hStats = nullptr;  // auto reset: one line per request; null when it could not be made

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

}  // namespace

void CaptureHubSignals()
{
    s_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string strStatsEvent = "Local\\norva-ipc-hub-stats-" + std::to_string(GetCurrentProcessId());
    s_hStats = CreateEventA(nullptr, FALSE, FALSE, strStatsEvent.c_str());
    if (s_hStats == nullptr) {
        std::fprintf(stderr, "norva-ipc-hub: no statistics on request: cannot create the event %s (error %lu)\n",
                     strStatsEvent.c_str(), GetLastError());
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

HubSignal WaitHubSignal()
{
    const HANDLE arrEvent[] = {s_hStop, s_hStats};
    const DWORD nCount = s_hStats != nullptr ? 2 : 1;
    // The lowest signalled index wins, so a stop beats a pending statistics request.
    return WaitForMultipleObjects(nCount, arrEvent, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 ? HubSignal::Stats
                                                                                          : HubSignal::Stop;
}

}  // namespace hub
}  // namespace norva
