// What the hub serves by: requests to stop, for an immediate statistics line and
// to reload what can be reloaded. POSIX: SIGINT and SIGTERM stop, SIGUSR1 asks for
// statistics, SIGHUP for a reload; SIGUSR2 and SIGALRM, which a daemon may get by
// accident, are logged and ignored. Windows: Ctrl+C, Ctrl+Break and closing the
// console stop; setting the event Local\norva-ipc-hub-stats-<pid> asks for
// statistics, Local\norva-ipc-hub-reload-<pid> for a reload. A signal or control
// handler only passes the request on: the main thread waits for them and acts.
#ifndef NORVA_HUB_SIGNALS_H
#define NORVA_HUB_SIGNALS_H

namespace norva {
namespace hub {

enum class HubSignal { Stop, Stats, Reload };

// Call before any thread starts, so every request reaches WaitHubSignal. Also keeps
// a vanished reader of standard output from killing the hub.
void CaptureHubSignals();
// Blocks until a request arrives.
HubSignal WaitHubSignal();

}  // namespace hub
}  // namespace norva

#endif
