// A pipe connection's read half: one overlapped read at a time, its bytes handed
// to the connection.
#include "PipeConnection.h"

namespace ksu {

namespace {

bool IsPeerGone(const asio::error_code& ec)
{
    if (ec == asio::error::eof || ec == asio::error::broken_pipe) {
        return true;
    }
    return ec.category() == asio::system_category() &&
           (ec.value() == ERROR_PIPE_NOT_CONNECTED || ec.value() == ERROR_NO_DATA);
}

}  // namespace

void CPipeConnection::StartReading()
{
    m_pipe.async_read_some(asio::buffer(m_readBuffer),
                           [pSelf = Self()](const asio::error_code& ec, size_t nRead) { pSelf->OnRead(ec, nRead); });
}

void CPipeConnection::OnRead(const asio::error_code& ec, size_t nRead)
{
    if (OnReadDone(ec, IsPeerGone(ec), m_readBuffer.data(), nRead)) {
        StartReading();
    }
}

}  // namespace ksu
