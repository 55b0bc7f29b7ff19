// The transport's log lines, one per call, to the sink SetServerLogCallback set.
#ifndef KSUIPC_TRANSPORT_LOG_H
#define KSUIPC_TRANSPORT_LOG_H

#include "platform/KsuIpc.h"

namespace ksu {

// Any thread, any time.
void SetTransportLogSink(PFN_IpcLog pfnLog);
void TransportLog(const char* pszFormat, ...) NORVA_PRINTF_FORMAT(1, 2);

}  // namespace ksu

#endif
