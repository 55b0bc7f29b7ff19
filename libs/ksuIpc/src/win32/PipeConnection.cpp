// A pipe connection's life: its handle taken over, closed at the end.
#include "PipeConnection.h"

namespace ksu {

CPipeConnection::CPipeConnection(const ConnectionContext& context, uint64_t nId, asio::windows::stream_handle pipe)
    : CConnection(context, nId), m_pipe(std::move(pipe))
{}

std::shared_ptr<CPipeConnection> CPipeConnection::Self()
{
    return std::static_pointer_cast<CPipeConnection>(shared_from_this());
}

void CPipeConnection::CloseStream()
{
    // Closing the handle ends its pending reads and writes; their handlers find
    // the connection finished.
    asio::error_code ec;
    m_pipe.close(ec);
}

}  // namespace ksu
