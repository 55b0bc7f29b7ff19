#include "HubProcess.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace norva {
namespace test {

// Only a process on the hub's console can press Ctrl+C there; the helper joins it,
// so the test keeps its own console.
void SendStopRequest(const CChildProcess& hub)
{
    if (hub.HasExited()) {
        return;
    }
    ChildSpec spec;
    spec.vecArgv = {ProgramPath(NORVA_IT_CTRL_C_FILE), std::to_string(hub.Pid())};
    CChildProcess helper(spec);
    EXPECT_EQ(helper.WaitExit(kDeadline), 0) << "cannot press Ctrl+C on the console of the hub (has it ended?)";
}

namespace {

void SetHubEvent(const CChildProcess& hub, const char* pszKind)
{
    const std::string strEvent = std::string("Local\\norva-ipc-hub-") + pszKind + "-" + std::to_string(hub.Pid());
    const HANDLE hEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, strEvent.c_str());
    ASSERT_NE(hEvent, nullptr) << "cannot open " << strEvent << ": error " << GetLastError();
    SetEvent(hEvent);
    CloseHandle(hEvent);
}

}  // namespace

void SendStatsRequest(const CChildProcess& hub) { SetHubEvent(hub, "stats"); }

void SendReloadRequest(const CChildProcess& hub) { SetHubEvent(hub, "reload"); }

}  // namespace test
}  // namespace norva
