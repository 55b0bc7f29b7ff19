// The resource monitor as a recorder: the test chooses IsResourceLimited and reads
// every heartbeat and throttle call.
#ifndef NORVA_FAKE_MONITOR_H
#define NORVA_FAKE_MONITOR_H

#include "platform/NorvaMonitor.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norva::test::fake {

struct Heartbeat {
    uint32_t nThreadId;
    std::string strName;
    int nTimeoutSeconds;
    uint64_t nStamp;  // the test's clock (fnStamp) at the call
};

struct MonitorState {
    std::mutex mutex;
    bool bResourceLimited = true;
    std::vector<Heartbeat> vecHeartbeat;
    uint64_t nSleepByCpuCalls = 0;
    std::function<uint64_t()> fnStamp;
    std::function<void()> fnOnSleepByCpu;

    void Reset();
};

MonitorState& Monitor();

}  // namespace norva::test::fake

// The tests' short name for the fakes.
namespace fake = norva::test::fake;

#endif
