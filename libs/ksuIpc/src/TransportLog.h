// The transport's log lines, one per call, to the sink SetServerLogCallback set.
#ifndef KSUIPC_TRANSPORT_LOG_H
#define KSUIPC_TRANSPORT_LOG_H

#include "platform/KsuIpc.h"

namespace ksu {

#include <string>

// Any thread, any time.
void SetTransportLogSink(PFN_IpcLog pfnLog);
void TransportLog(const char* pszFormat, ...) NORVA_PRINTF_FORMAT(1, 2);

// While it lives, keeps the last line this thread logs, sink or none: a failed
// step logs its reason last.
class CLastLogLine {
public:
    CLastLogLine();
    ~CLastLogLine();
    CLastLogLine(const CLastLogLine&) = delete;
    CLastLogLine& operator=(const CLastLogLine&) = delete;

    const std::string& Text() const { return m_strText; }

private:
    friend void TransportLog(const char* pszFormat, ...);
    CLastLogLine* m_pOuter;
    std::string m_strText;
};

}  // namespace ksu

#endif
