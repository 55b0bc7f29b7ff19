#include "OutgoingBudget.h"

namespace ksu {

// Each sum is compared as a difference, so no sum can wrap. An empty connection
// takes any frame within its own limit: else a frame larger than the share could
// never reach even a reader that keeps up while the total is over.
SendResult AdmitOutgoing(size_t nFrame, size_t nUnsent, size_t nTotal, const OutgoingLimits& limits)
{
    if (nFrame > limits.nMaxOutgoing || nUnsent > limits.nMaxOutgoing - nFrame) {
        return SendResult::NoBuffers;
    }
    const bool bTotalOver = nFrame > limits.nMaxOutgoingTotal || nTotal > limits.nMaxOutgoingTotal - nFrame;
    const bool bPastShare = nUnsent > 0 && nUnsent + nFrame > kOutgoingShare;
    return bTotalOver && bPastShare ? SendResult::OverTotal : SendResult::Ok;
}

}  // namespace ksu
