// A Unix connection's life: its socket taken over, closed at the end.
#include "UnixConnection.h"

#include <fcntl.h>

namespace ksu {

CUnixConnection::CUnixConnection(const ConnectionContext& context, uint64_t nId,
                                 asio::local::stream_protocol::socket socket, std::shared_ptr<CWriteWaitSet> pWaitSet)
    : CConnection(context, nId), m_socket(std::move(socket)), m_nFd(m_socket.native_handle()),
      m_pWaitSet(std::move(pWaitSet))
{
    // Keep the connection out of programs the host starts.
    ::fcntl(m_nFd, F_SETFD, FD_CLOEXEC);
}

std::shared_ptr<CUnixConnection> CUnixConnection::Self()
{
    return std::static_pointer_cast<CUnixConnection>(shared_from_this());
}

void CUnixConnection::CloseStream()
{
    if (m_bInWaitSet) {
        m_pWaitSet->Forget(m_nFd);
    }
    asio::error_code ec;
    m_socket.close(ec);
}

}  // namespace ksu
