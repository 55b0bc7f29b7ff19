/*
 * Formats each line once, for the process-wide sink and for the calling thread's innermost
 * CLastLogLine, whichever exist.
 */
#include "TransportLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace ksu {

namespace {

std::atomic<PFN_IpcLog> g_pfnLog{nullptr};
thread_local CLastLogLine* t_pLastLine = nullptr;

}  // namespace

CLastLogLine::CLastLogLine() : m_pOuter(t_pLastLine) { t_pLastLine = this; }

// Must run on the creating thread, innermost object first, or the chain breaks.
CLastLogLine::~CLastLogLine() { t_pLastLine = m_pOuter; }

void SetTransportLogSink(PFN_IpcLog pfnLog) { g_pfnLog.store(pfnLog); }

void TransportLog(const char* pszFormat, ...)
{
    // One load, so the pointer tested is the one called even if the sink changes meanwhile.
    const PFN_IpcLog pfnLog = g_pfnLog.load();
    if (pfnLog == nullptr && t_pLastLine == nullptr) {
        return;
    }
    char szLine[512];
    va_list args;
    va_start(args, pszFormat);
    // Cuts a longer line at 511 characters.
    std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    if (t_pLastLine != nullptr) {
        t_pLastLine->m_strText = szLine;
    }
    if (pfnLog != nullptr) {
        pfnLog(szLine);
    }
}

}  // namespace ksu
