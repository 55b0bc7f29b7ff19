// A Unix connection's read half: one read at a time, its bytes handed to the
// connection.
#include "UnixConnection.h"

namespace ksu {

void CUnixConnection::StartReading()
{
    m_socket.async_read_some(asio::buffer(m_readBuffer),
                             [pSelf = Self()](const asio::error_code& ec, size_t nRead) { pSelf->OnRead(ec, nRead); });
}

void CUnixConnection::OnRead(const asio::error_code& ec, size_t nRead)
{
    const bool bPeerGone = ec == asio::error::eof || ec == asio::error::connection_reset;
    if (OnReadDone(ec, bPeerGone, m_readBuffer.data(), nRead)) {
        StartReading();
    }
}

}  // namespace ksu
