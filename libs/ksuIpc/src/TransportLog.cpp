#include "TransportLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace ksu {

namespace {

std::atomic<PFN_IpcLog> g_pfnLog{nullptr};

}  // namespace

void SetTransportLogSink(PFN_IpcLog pfnLog) { g_pfnLog.store(pfnLog); }

void TransportLog(const char* pszFormat, ...)
{
    const PFN_IpcLog pfnLog = g_pfnLog.load();
    if (pfnLog == nullptr) {
        return;
    }
    char szLine[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    pfnLog(szLine);
}

}  // namespace ksu
