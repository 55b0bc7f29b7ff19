// Why a send was refused, and how a refusal reaches the caller's last-error code.
#ifndef KSUIPC_SEND_RESULT_H
#define KSUIPC_SEND_RESULT_H

namespace ksu {

enum class SendResult {
    Ok,
    NotConnected,  // unknown or closed connection
    TooLarge,      // a count below 0 or over the payload cap
    NoBuffers,     // the connection's queue would pass its limit
    OverTotal,     // all queues are over their budget and this frame would take this one past its share
    NoData,        // a count above 0 without bytes
};

// Sets the system's last-error code for a refused send (per platform); both
// limits on queued bytes set the same code.
void SetLastSendError(SendResult result);

// A send's result as the C API returns it: 0, or -1 with the last-error code set.
inline int SendReturnCode(SendResult result)
{
    if (result == SendResult::Ok) {
        return 0;
    }
    SetLastSendError(result);
    return -1;
}

}  // namespace ksu

#endif
