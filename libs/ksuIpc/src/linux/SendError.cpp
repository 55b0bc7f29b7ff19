/*
 * Translates the outcome of a send into errno, for callers that learn the reason there; Ok leaves
 * errno as it was.
 */
#include "SendResult.h"

#include <cerrno>

namespace ksu {

void SetLastSendError(SendResult result)
{
    switch (result) {
    case SendResult::Ok: break;
    case SendResult::NotConnected: errno = ENOTCONN; break;
    case SendResult::TooLarge: errno = EMSGSIZE; break;
    case SendResult::NoBuffers:
    case SendResult::OverTotal: errno = ENOBUFS; break;
    case SendResult::NoData: errno = EINVAL; break;
    }
}

}  // namespace ksu
