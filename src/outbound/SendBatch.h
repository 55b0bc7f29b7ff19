// Sizing of a send batch while the client table is walked.
#ifndef NORVA_OUTBOUND_SEND_BATCH_H
#define NORVA_OUTBOUND_SEND_BATCH_H

#include "IpcTypes.h"

#include <cstddef>

// A batch never holds more items than there are entries left to walk, so the
// first IPC receiver sizes it once for all of them; a message that only virtual
// clients receive allocates no batch at all.
inline void ReserveSendBatch(IpcSendBatch& batch, const CIpcClientPriIntf& client, size_t nEntriesLeft)
{
    if (client.pConnId != nullptr && batch.capacity() == 0) {
        batch.reserve(nEntriesLeft);
    }
}

#endif
