// A Unix connection's write half: one sendmsg of many slices, and the wait for
// room when the socket is full.
#include "UnixConnection.h"

#include "TransportLog.h"

#include <asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace ksu {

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

}  // namespace ksu
