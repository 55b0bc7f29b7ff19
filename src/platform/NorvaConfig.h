// norvaConfig as the library uses it: queue limits, asked for at every use, and
// the limits read when the server starts listening.
#ifndef NORVA_PLATFORM_NORVACONFIG_H
#define NORVA_PLATFORM_NORVACONFIG_H

#include "platform/PlatformExport.h"

#include <cstdint>

class NORVACONFIG_API COnlineClientConf {
public:
    // floor(nBaseCount * ratio): the current limit for a queue of that base size.
    // The ratio is NORVA_QUEUE_SIZE_RATIO (default 1), read at the first call, or
    // the one last set. Cheap enough for every message; any thread.
    static int64_t CalcMaxCountWithQueueSizeRatio(int64_t nBaseCount);

    // Test and host control: a ratio that overrides NORVA_QUEUE_SIZE_RATIO; a
    // negative value reads the environment's anew.
    static void SetQueueSizeRatio(double dRatio);

    // The limits below are whole numbers from 1 up, read from the environment at
    // each call: unset or empty gives the default; any other value that is not
    // such a number is written to the log as a warning and gives the default.
    // Any thread. The library reads them when the server starts listening and
    // uses the defaults before its first start.

    // NORVA_RAW_QUEUE_MAX_BYTES: data bytes the raw queue may hold, summed over
    // its records.
    static constexpr uint64_t kDefaultRawQueueMaxBytes = 64 * 1024 * 1024;
    static uint64_t GetRawQueueMaxBytes();
    // NORVA_MSG_QUEUE_MAX_BYTES: bytes the outbound queue may hold; a message's
    // bytes are the sum of the sizes of its strings.
    static constexpr uint64_t kDefaultMsgQueueMaxBytes = 64 * 1024 * 1024;
    static uint64_t GetMsgQueueMaxBytes();
    // NORVA_REG_MAX_ENTRIES: entries each subscription list of an IPC client may
    // hold.
    static constexpr uint64_t kDefaultRegMaxEntries = 1024;
    static uint64_t GetRegMaxEntries();
    // NORVA_REG_MAX_ENTRY_BYTES: bytes one entry of those lists may hold.
    static constexpr uint64_t kDefaultRegMaxEntryBytes = 1024;
    static uint64_t GetRegMaxEntryBytes();
    // NORVA_REG_MAX_BYTES_PER_USER: bytes the lists of all IPC clients of one peer
    // user may hold together; an entry counts its length and a fixed overhead.
    static constexpr uint64_t kDefaultRegMaxBytesPerUser = 16 * 1024 * 1024;
    static uint64_t GetRegMaxBytesPerUser();
};

#endif
