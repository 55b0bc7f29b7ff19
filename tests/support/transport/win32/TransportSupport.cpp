#include "TransportSupport.h"

#include "Sid.h"
#include "norvaProtocol/Wire.h"

#include <cstdint>
#include <cstdio>

#include <windows.h>

namespace norva {
namespace test {

const SendErrorCodes kSendError = {ERROR_PIPE_NOT_CONNECTED, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_QUOTA,
                                   ERROR_INVALID_USER_BUFFER};

// The system buffers 4 KiB of what a client writes, then makes it wait.
CSilentEndpoint::CSilentEndpoint()
    : m_nHandle(
          reinterpret_cast<intptr_t>(::CreateNamedPipeA(ksu::IpcEndpointAddress(ksu::kIpcEndpointName).c_str(),
                                                        PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr)))
{
    EXPECT_NE(reinterpret_cast<HANDLE>(m_nHandle), INVALID_HANDLE_VALUE);
}

CSilentEndpoint::~CSilentEndpoint() { ::CloseHandle(reinterpret_cast<HANDLE>(m_nHandle)); }

// The pipe is gone once no instance of it is left: opening it finds no file.
bool EndpointExists()
{
    const HANDLE hPipe = ::CreateFileA(ksu::IpcEndpointAddress(ksu::kIpcEndpointName).c_str(),
                                       GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hPipe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(hPipe);
        return true;
    }
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

void ClearLastError() { ::SetLastError(ERROR_SUCCESS); }

int LastError() { return static_cast<int>(::GetLastError()); }

IpcPeerInfo OwnPeer()
{
    IpcPeerInfo peer{};
    peer.nPid = static_cast<uint32_t>(::GetCurrentProcessId());
    peer.nUid = UINT32_MAX;
    peer.nGid = UINT32_MAX;
    std::snprintf(peer.szUser, sizeof(peer.szUser), "SID %s", ksu::CurrentUserSid().c_str());
    return peer;
}

}  // namespace test
}  // namespace norva
