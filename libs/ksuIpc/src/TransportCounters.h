// The transport's exception counters in the metrics library, and the pacing of
// the log lines of events a client can repeat at will.
#ifndef KSUIPC_TRANSPORT_COUNTERS_H
#define KSUIPC_TRANSPORT_COUNTERS_H

#include <cstdint>

namespace ksu {

// Adds one to the counter and returns its new total. Any thread, no lock held.
uint64_t CountTransportEvent(const char* pszName);
// A line for the first event and one per thousand after it.
inline bool IsLogLineDue(uint64_t nTotal) { return nTotal % 1000 == 1; }

}  // namespace ksu

#endif
