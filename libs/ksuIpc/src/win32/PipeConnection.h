// A connection over a connected instance of the endpoint's pipe.
//
// A pipe cannot say how much it would take without waiting, so a write is
// started overlapped on a copy of the queued bytes, and the bytes stay queued
// (and count against the outgoing limit) until the system has taken them; the
// completion reports how many through OnWritable and the next WriteSome.
#ifndef KSUIPC_PIPE_CONNECTION_H
#define KSUIPC_PIPE_CONNECTION_H

#include "Connection.h"

#include <asio/windows/stream_handle.hpp>

#include <array>
#include <mutex>
#include <string>

namespace ksu {

class CPipeConnection final : public CConnection {
public:
    CPipeConnection(const ConnectionContext& context, uint64_t nId, asio::windows::stream_handle pipe);

private:
    void StartReading() override;
    WriteResult WriteSome(const SendSlice* pSlices, size_t nCount) override;
    void AwaitWritable() override;
    void CloseStream() override;

    void OnRead(const asio::error_code& ec, size_t nRead);
    // m_writeMutex held: copies the slices past their first nSkip bytes and writes them.
    void StartWriteLocked(const SendSlice* pSlices, size_t nCount, size_t nSkip);
    void OnWriteDone(const asio::error_code& ec, size_t nWritten);
    std::shared_ptr<CPipeConnection> Self();

    // Reads run on the transport thread; writes start under the send lock, which
    // also guards the close.
    asio::windows::stream_handle m_pipe;
    std::array<char, 64 * 1024> m_readBuffer;

    // The completion runs outside the send lock, so the write's state has its own.
    std::mutex m_writeMutex;
    std::string m_strWriting;  // the system reads it until the write completes
    bool m_bWriting = false;
    size_t m_nDone = 0;  // bytes the last write took, not yet reported
    bool m_bBroken = false;
};

}  // namespace ksu

#endif
