/*
 * Turns each request into a POSIX signal to the hub's pid, SIGTERM to stop, SIGUSR1 for statistics
 * and SIGHUP to reload, and sends none once the child has exited.
 */
#include "HubProcess.h"

#include <signal.h>

namespace norva {
namespace test {

namespace {

void SignalIfRunning(const CChildProcess& hub, int nSignal)
{
    if (!hub.HasExited()) {
        kill(hub.Pid(), nSignal);
    }
}

}  // namespace

void SendStopRequest(const CChildProcess& hub) { SignalIfRunning(hub, SIGTERM); }

void SendStatsRequest(const CChildProcess& hub) { SignalIfRunning(hub, SIGUSR1); }

void SendReloadRequest(const CChildProcess& hub) { SignalIfRunning(hub, SIGHUP); }

}  // namespace test
}  // namespace norva
