#include "UnixConnection.h"

#include "TransportLog.h"

#include <asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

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

CConnection::WriteResult CUnixConnection::WriteSome(const SendSlice* pSlices, size_t nCount)
{
    iovec iov[kMaxSendSlices];
    const size_t nIov = nCount < kMaxSendSlices ? nCount : kMaxSendSlices;
    for (size_t i = 0; i < nIov; ++i) {
        iov[i].iov_base = const_cast<char*>(pSlices[i].pData);
        iov[i].iov_len = pSlices[i].nLen;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = nIov;
    for (;;) {
        const ssize_t nSent = ::sendmsg(m_nFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nSent >= 0) {
            return WriteResult{static_cast<size_t>(nSent), false};
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return WriteResult{0, false};
        }
        if (errno != EINTR) {
            return WriteResult{0, true};
        }
    }
}

// Should the system refuse to watch the socket, the event loop watches it, at
// the cost of its wakes on the peer's reads.
void CUnixConnection::AwaitWritable()
{
    if (m_pWaitSet->Await(m_nFd, Id(), !m_bInWaitSet)) {
        m_bInWaitSet = true;
        return;
    }
    TransportLog("ksuIpc: connection %llu: cannot watch its socket for room: %s", static_cast<unsigned long long>(Id()),
                 std::strerror(errno));
    asio::post(m_io, [pSelf = Self()] {
        pSelf->m_socket.async_wait(asio::socket_base::wait_write, [pSelf](const asio::error_code& ec) {
            if (!ec) {
                pSelf->OnWritable();
            }
        });
    });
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
