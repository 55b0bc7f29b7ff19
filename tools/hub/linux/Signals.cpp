/*
 * Blocks the hub's signals and then takes them one at a time with sigwait, using the same set for
 * both. New threads inherit the mask, which is why blocking comes first: a thread with a signal
 * unblocked could receive it and end the process.
 */
#include "Signals.h"

#include "platform/KsuUtil.h"

#include <pthread.h>
#include <signal.h>

namespace norva {
namespace hub {

namespace {

sigset_t HubSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int nSignal : {SIGINT, SIGTERM, SIGUSR1, SIGHUP, SIGUSR2, SIGALRM}) {
        sigaddset(&set, nSignal);
    }
    return set;
}

}  // namespace

void CaptureHubSignals()
{
    const sigset_t set = HubSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a closed pipe then fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
}

HubSignal WaitHubSignal()
{
    const sigset_t set = HubSignalSet();
    for (;;) {
        int nSignal = 0;
        sigwait(&set, &nSignal);  // fails only for an invalid set
        switch (nSignal) {
        case SIGUSR1: return HubSignal::Stats;
        case SIGHUP: return HubSignal::Reload;
        case SIGUSR2: ksu::CLogMessage::WriteLogMessage("norva-ipc-hub: SIGUSR2 ignored", ksu::KSU_LOG_WARNING); break;
        case SIGALRM: ksu::CLogMessage::WriteLogMessage("norva-ipc-hub: SIGALRM ignored", ksu::KSU_LOG_WARNING); break;
        // SIGINT and SIGTERM.
        default: return HubSignal::Stop;
        }
    }
}

}  // namespace hub
}  // namespace norva
