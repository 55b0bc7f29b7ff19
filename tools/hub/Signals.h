// The signals the hub serves by: stop (SIGINT, SIGTERM) and an immediate
// statistics line (SIGUSR1). Nothing runs in a signal handler: the main thread
// waits for them.
#ifndef NORVA_HUB_SIGNALS_H
#define NORVA_HUB_SIGNALS_H

namespace norva {
namespace hub {

enum class HubSignal { Stop, Stats };

// Call before any thread starts, so every later thread leaves these signals to
// WaitHubSignal. Also keeps a vanished reader of standard output from killing the hub.
void BlockHubSignals();
// Blocks until one of the signals arrives.
HubSignal WaitHubSignal();

}  // namespace hub
}  // namespace norva

#endif
