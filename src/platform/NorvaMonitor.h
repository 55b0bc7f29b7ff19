// norvaMonitor as the library uses it: the agent's resource monitor. The host
// creates the instance (CSingleton<CMonitor>::NewInstance); the library only
// reads GetInstance, which may be null, and then skips the monitor.
#ifndef NORVA_PLATFORM_NORVAMONITOR_H
#define NORVA_PLATFORM_NORVAMONITOR_H

#include "platform/PlatformExport.h"

#include <norvaIpc/Ipc.h>

#include <cstdint>
#include <string>
#include <vector>

class CMonitor;
// The monitor library owns this instantiation and its statics, so the host and
// every library see one instance.
extern template class NORVAMONITOR_API CSingleton<CMonitor>;

class NORVAMONITOR_API CMonitor : public CSingleton<CMonitor> {
    friend class CSingleton<CMonitor>;

public:
    // False when the agent cannot limit its own CPU use (the library then runs
    // its slow mode). Any thread.
    bool IsResourceLimited();
    // Records that a thread lives; it is stale once nTimeoutSeconds pass without
    // another beat. Any thread.
    void SetThreadHeartbeat(uint32_t nThreadId, const std::string& strName, int nTimeoutSeconds);
    // May block the caller while the process uses more CPU than allowed (at most
    // 100 ms per call). Never called with a lock of the library held.
    void SleepByCpuUsage();

    // Host control: names of the threads whose last beat is older than their timeout.
    std::vector<std::string> StaleThreads();

private:
    CMonitor();
    ~CMonitor() override;

    struct CState;
    CState* m_pState;
};

#endif
