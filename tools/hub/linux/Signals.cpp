#include "Signals.h"

#include <pthread.h>
#include <signal.h>

namespace norva {
namespace hub {

namespace {

sigset_t HubSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void CaptureHubSignals()
{
    const sigset_t set = HubSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

HubSignal WaitHubSignal()
{
    const sigset_t set = HubSignalSet();
    int nSignal = 0;
    sigwait(&set, &nSignal);  // fails only for an invalid set
    return nSignal == SIGUSR1 ? HubSignal::Stats : HubSignal::Stop;
}

}  // namespace hub
}  // namespace norva
