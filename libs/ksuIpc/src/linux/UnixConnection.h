// A connection over an accepted Unix stream socket.
#ifndef KSUIPC_UNIX_CONNECTION_H
#define KSUIPC_UNIX_CONNECTION_H

#include "Connection.h"
#include "WriteWaitSet.h"

#include <asio/local/stream_protocol.hpp>

#include <array>
#include <memory>

namespace ksu {

class CUnixConnection final : public CConnection {
public:
    CUnixConnection(const ConnectionContext& context, uint64_t nId, asio::local::stream_protocol::socket socket,
                    std::shared_ptr<CWriteWaitSet> pWaitSet);

    // Transport thread: the socket has room since AwaitWritable.
    void OnRoom() { OnWritable(); }

private:
    void StartReading() override;
    WriteResult WriteSome(const SendSlice* pSlices, size_t nCount) override;
    void AwaitWritable() override;
    void CloseStream() override;

    void OnRead(const asio::error_code& ec, size_t nRead);
    std::shared_ptr<CUnixConnection> Self();

    asio::local::stream_protocol::socket m_socket;
    // Read by the thread that writes, which may be a sender; the socket is closed
    // only once no write runs.
    const int m_nFd;
    const std::shared_ptr<CWriteWaitSet> m_pWaitSet;
    bool m_bInWaitSet = false;  // under the send lock
    std::array<char, 64 * 1024> m_readBuffer;
};

}  // namespace ksu

#endif
