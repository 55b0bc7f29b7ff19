// Win32 error codes in the transport's log lines and as the errno-style codes of
// its listen and client results.
#ifndef KSUIPC_WIN32_ERROR_H
#define KSUIPC_WIN32_ERROR_H

#include <windows.h>

#include <string>

namespace ksu {

// The system's text for the code, with the code itself: "Access is denied. (5)".
std::string DescribeWin32Error(DWORD nError);
// The nearest errno-style code; EIO for one without a counterpart.
int Win32ErrorToErrno(DWORD nError);

}  // namespace ksu

#endif
