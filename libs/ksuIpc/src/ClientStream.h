// The client's byte stream to the endpoint, per platform.
#ifndef KSUIPC_CLIENT_STREAM_H
#define KSUIPC_CLIENT_STREAM_H

#include "SendQueue.h"

#include <memory>
#include <string>

namespace ksu {

// One reader thread calls ReadSome; writers call WriteAll under their own lock;
// Shutdown may come from any thread.
class IClientStream {
public:
    virtual ~IClientStream() = default;

    // 0, or an errno-style code (ETIMEDOUT when the endpoint is too busy to accept
    // in time, EACCES when the server runs as a user this client does not admit).
    virtual int Connect(const std::string& strAddress, int nTimeoutMs) = 0;
    // Writes every byte of the slices within nTimeoutMs (0 or below: no bound):
    // 0, or an errno-style code (ETIMEDOUT) with nWritten the bytes that went out.
    virtual int WriteAll(const SendSlice* pSlices, size_t nCount, int nTimeoutMs, size_t& nWritten) = 0;
    // Waits up to nWaitMs (below 0: no bound) for the next bytes: how many; 0 at
    // the end of the stream or on an error, or, with bTimedOut set, when none came.
    virtual size_t ReadSome(char* pBuffer, size_t nSize, int nWaitMs, bool& bTimedOut) = 0;
    // A descriptor that poll reports readable when ReadSome has bytes; -1 where
    // the system has none (a pipe's handle is not one).
    virtual int PollDescriptor() const = 0;
    // Ends the stream both ways: a blocked ReadSome or WriteAll returns.
    virtual void Shutdown() = 0;
};

std::unique_ptr<IClientStream> CreateClientStream();

}  // namespace ksu

#endif
