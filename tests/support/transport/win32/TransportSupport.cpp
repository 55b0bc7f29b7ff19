#include "TransportSupport.h"

#include "IpcEndpoint.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace transport_test {

const SendErrorCodes kSendError = {ERROR_PIPE_NOT_CONNECTED, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_QUOTA,
                                   ERROR_INVALID_USER_BUFFER};

// The system buffers 4 KiB of what a client writes, then makes it wait.
CSilentEndpoint::CSilentEndpoint()
    : m_nHandle(
          reinterpret_cast<intptr_t>(::CreateNamedPipeA(ksu::IpcEndpointAddress(norva::kIpcEndpointName).c_str(),
                                                        PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr)))
{
    EXPECT_NE(reinterpret_cast<HANDLE>(m_nHandle), INVALID_HANDLE_VALUE);
}

CSilentEndpoint::~CSilentEndpoint() { ::CloseHandle(reinterpret_cast<HANDLE>(m_nHandle)); }

std::string MakeScratchDirectory()
{
    static std::atomic<unsigned> s_nNext{0};
    std::error_code ec;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path(ec) /
        ("ksuipc-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(s_nNext++));
    return !ec && std::filesystem::create_directory(dir, ec) ? dir.string() : "";
}

// _putenv_s changes the C runtime's copy, which getenv reads, and the process's.
void SetEnvironment(const char* pszName, const std::string& strValue) { ::_putenv_s(pszName, strValue.c_str()); }

void UnsetEnvironment(const char* pszName) { ::_putenv_s(pszName, ""); }

// The pipe is gone once no instance of it is left: opening it finds no file.
bool EndpointExists()
{
    const HANDLE hPipe = ::CreateFileA(ksu::IpcEndpointAddress(norva::kIpcEndpointName).c_str(),
                                       GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hPipe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(hPipe);
        return true;
    }
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

void ClearLastError() { ::SetLastError(ERROR_SUCCESS); }

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace transport_test
