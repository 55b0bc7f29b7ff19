// norvaConfig as the library uses it: queue limits, asked for at every use.
#ifndef NORVA_PLATFORM_NORVACONFIG_H
#define NORVA_PLATFORM_NORVACONFIG_H

#include "platform/PlatformExport.h"

#include <cstdint>

class NORVACONFIG_API COnlineClientConf {
public:
    // floor(nBaseCount * ratio): the current limit for a queue of that base size.
    // Cheap enough for every message; any thread.
    static int64_t CalcMaxCountWithQueueSizeRatio(int64_t nBaseCount);

    // Test and host control: a ratio that overrides NORVA_QUEUE_SIZE_RATIO; a
    // negative value restores the environment's.
    static void SetQueueSizeRatio(double dRatio);
};

#endif
