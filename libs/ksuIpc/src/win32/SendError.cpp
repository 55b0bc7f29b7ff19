/*
 * Maps a send result to the calling thread's last Win32 error; Ok leaves the earlier value alone,
 * and NoBuffers and OverTotal share one error.
 */
#include "SendResult.h"

#include <windows.h>

namespace ksu {

void SetLastSendError(SendResult result)
{
    switch (result) {
    case SendResult::Ok: break;
    case SendResult::NotConnected: ::SetLastError(ERROR_PIPE_NOT_CONNECTED); break;
    case SendResult::TooLarge: ::SetLastError(ERROR_INVALID_PARAMETER); break;
    case SendResult::NoBuffers:
    case SendResult::OverTotal: ::SetLastError(ERROR_NOT_ENOUGH_QUOTA); break;
    case SendResult::NoData: ::SetLastError(ERROR_INVALID_USER_BUFFER); break;
    }
}

}  // namespace ksu
