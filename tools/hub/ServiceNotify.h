// Readiness for a service manager. POSIX: a manager that starts the hub with
// $NOTIFY_SOCKET (a socket path, or '@' and an abstract name) gets one datagram
// per state, "READY=1" once the hub listens and "STOPPING=1" when it goes down.
// Windows: no such manager; nothing is sent.
#ifndef NORVA_HUB_SERVICE_NOTIFY_H
#define NORVA_HUB_SERVICE_NOTIFY_H

namespace norva {
namespace hub {

// Does nothing without $NOTIFY_SOCKET; a failed send is reported on standard error.
void NotifyServiceManager(const char* pszState);

}  // namespace hub
}  // namespace norva

#endif
