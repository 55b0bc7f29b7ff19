// The endpoint on Windows: the named pipe \\.\pipe\<name>.
#ifndef KSUIPC_PIPE_ENDPOINT_H
#define KSUIPC_PIPE_ENDPOINT_H

#include <windows.h>

#include <string>

namespace ksu {

// Both ends use bytes, not messages; 64 KiB each way is what one read takes.
constexpr DWORD kPipeBufferSize = 64 * 1024;

// A name is one component of the pipe's path: no separators.
bool IsPipeName(const std::string& strName);

}  // namespace ksu

#endif
