/*
 * Turns Win32 error codes into log text and errno values; related codes share one errno, as a
 * broken and an unconnected pipe both give EPIPE.
 */
#include "Win32Error.h"

#include <cerrno>

namespace ksu {

std::string DescribeWin32Error(DWORD nError)
{
    char szText[256] = {};
    // No arguments are passed, so placeholders such as %1 must stay as they are.
    const DWORD nLen = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0,
                                        szText, sizeof(szText), nullptr);
    std::string strText(szText, nLen);
    // System messages usually end in a line break, which does not belong inside a log line.
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ')) {
        strText.pop_back();
    }
    // A code without a system text has length 0 here and reads as "error" with its number.
    if (strText.empty()) {
        strText = "error";
    }
    return strText + " (" + std::to_string(nError) + ")";
}

int Win32ErrorToErrno(DWORD nError)
{
    switch (nError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_PIPE_BUSY:
    case ERROR_SEM_TIMEOUT: return ETIMEDOUT;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED: return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return ENOMEM;
    default: return EIO;
    }
}

}  // namespace ksu
