/*
 * Keeps no count of its own: the total returned is the metrics library's.
 */
#include "TransportCounters.h"

#include "platform/NorvaMt.h"

namespace ksu {

uint64_t CountTransportEvent(const char* pszName) { return CMtIntf::AddExceptonInfo(pszName, 1, true, true); }

}  // namespace ksu
