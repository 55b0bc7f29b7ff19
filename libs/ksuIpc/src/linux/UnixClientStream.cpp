/*
 * The client's end of a Unix stream: it connects within a time limit, checks who is listening, and
 * then moves bytes with timeouts. Connect comes first, as the other calls use the descriptor it
 * opens. Sends and receives never block in the call itself; they try, and wait in poll when the
 * socket is full or empty. Connecting and writing return 0 or an errno code, while ReadSome
 * returns a byte count in which 0 means end, failure or timeout, the last told by its flag.
 */
#include "ClientStream.h"

#include "ServerIdentity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace ksu {

namespace {

class CUnixClientStream final : public IClientStream {
public:
    ~CUnixClientStream() override
    {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }

    int Connect(const std::string& strAddress, int nTimeoutMs) override;
    int WriteAll(const SendSlice* pSlices, size_t nCount, int nTimeoutMs, size_t& nWritten) override;
    size_t ReadSome(char* pBuffer, size_t nSize, int nWaitMs, bool& bTimedOut) override;
    int PollDescriptor() const override { return m_nFd; }
    // Wakes a thread waiting in ReadSome but keeps the descriptor open, so its number cannot be
    // reused while that thread still holds it. The destructor closes it.
    void Shutdown() override { ::shutdown(m_nFd, SHUT_RDWR); }

private:
    // At most kMaxSendSlices slices.
    int WriteBatch(const SendSlice* pSlices, size_t nCount, std::chrono::steady_clock::time_point deadline,
                   bool bBounded, size_t& nWritten);

    int m_nFd = -1;
};

// 2500 ms becomes 2 s and 500000 us. To the system a timeout of zero means none at all.
bool SetSendTimeout(int nFd, int nTimeoutMs)
{
    timeval tv{};
    tv.tv_sec = nTimeoutMs / 1000;
    tv.tv_usec = (nTimeoutMs % 1000) * 1000;
    return ::setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) == 0;
}

// A Unix connect waits for room in a busy server's backlog for the send timeout.
// Nothing is written before the server's user is known to be one this client trusts.
int CUnixClientStream::Connect(const std::string& strAddress, int nTimeoutMs)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path as long as the array is already too long.
    if (strAddress.size() >= sizeof(addr.sun_path)) {
        return ENAMETOOLONG;
    }
    std::memcpy(addr.sun_path, strAddress.c_str(), strAddress.size() + 1);
    m_nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nFd < 0) {
        return errno;
    }
    // Zero would let connect wait without limit, so a timeout that is not positive becomes 1 ms.
    // On this and later failures the descriptor stays in m_nFd for the destructor to close.
    if (!SetSendTimeout(m_nFd, nTimeoutMs > 0 ? nTimeoutMs : 1)) {
        return errno;
    }
    int nRc;
    do {
        nRc = ::connect(m_nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (nRc != 0 && errno == EINTR);
    if (nRc != 0) {
        // When the send timeout runs out with the backlog still full, connect reports EAGAIN,
        // which callers get as a timeout.
        return errno == EAGAIN ? ETIMEDOUT : errno;
    }
    const int nRefused = VerifyServer(m_nFd);
    if (nRefused != 0) {
        return nRefused;
    }
    // The limit was for connect alone; writes keep their own deadline.
    return SetSendTimeout(m_nFd, 0) ? 0 : errno;
}

int CUnixClientStream::WriteAll(const SendSlice* pSlices, size_t nCount, int nTimeoutMs, size_t& nWritten)
{
    nWritten = 0;
    // One deadline covers all batches, so the timeout limits the whole write. nWritten also runs
    // on across batches and, after a failure, tells how many bytes had gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // If kMaxSendSlices were 64, 150 slices would go out as 64, 64 and 22.
    for (size_t nDone = 0; nDone < nCount; nDone += kMaxSendSlices) {
        const int nError =
            WriteBatch(pSlices + nDone, std::min(nCount - nDone, kMaxSendSlices), deadline, nTimeoutMs > 0, nWritten);
        if (nError != 0) {
            return nError;
        }
    }
    return 0;
}

// Waits for room until the deadline.
int WaitWritable(int nFd, std::chrono::steady_clock::time_point deadline, bool bBounded)
{
    for (;;) {
        int nWaitMs = -1;
        if (bBounded) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and report a timeout too
            // early.
            const auto nLeft =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (nLeft.count() <= 0) {
                return ETIMEDOUT;
            }
            nWaitMs = static_cast<int>(std::min<int64_t>(nLeft.count(), INT_MAX));
        }
        pollfd wait{nFd, POLLOUT, 0};
        const int nReady = ::poll(&wait, 1, nWaitMs);
        // An error or hangup on the socket also counts as ready; the next sendmsg then returns the
        // actual error.
        if (nReady > 0) {
            return 0;
        }
        // An expired poll and an interrupted one both go round again, and the deadline test at the
        // top decides.
        if (nReady < 0 && errno != EINTR) {
            return errno;
        }
    }
}

int CUnixClientStream::WriteBatch(const SendSlice* pSlices, size_t nCount,
                                  std::chrono::steady_clock::time_point deadline, bool bBounded, size_t& nWritten)
{
    // A copy that can be moved forward after a partial send, leaving the caller's slices
    // untouched.
    iovec iov[kMaxSendSlices];
    size_t nIov = nCount;
    for (size_t i = 0; i < nIov; ++i) {
        iov[i].iov_base = const_cast<char*>(pSlices[i].pData);
        iov[i].iov_len = pSlices[i].nLen;
    }
    iovec* pIov = iov;
    while (nIov > 0) {
        msghdr msg{};
        msg.msg_iov = pIov;
        msg.msg_iovlen = nIov;
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that could end the
        // process.
        const ssize_t nSent = ::sendmsg(m_nFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nSent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return errno;
            }
            const int nError = WaitWritable(m_nFd, deadline, bBounded);
            if (nError != 0) {
                return nError;
            }
            continue;
        }
        nWritten += static_cast<size_t>(nSent);
        size_t nLeft = static_cast<size_t>(nSent);
        // Drops the slices sent in full. With slices of 10, 20 and 30 bytes and 25 sent, the first
        // goes, 15 are left over, and the second moves on by 15 with 5 still to send. Empty slices
        // are dropped as well, since 0 >= 0 holds.
        while (nIov > 0 && nLeft >= pIov->iov_len) {
            nLeft -= pIov->iov_len;
            ++pIov;
            --nIov;
        }
        if (nIov > 0) {
            pIov->iov_base = static_cast<char*>(pIov->iov_base) + nLeft;
            pIov->iov_len -= nLeft;
        }
    }
    return 0;
}

// Waits in poll, not in a blocking recv: a thread asleep in recv is on the queue
// that also hears of each of our frames the server takes, so every frame sent
// would wake it for nothing, at the server's cost and ours.
size_t CUnixClientStream::ReadSome(char* pBuffer, size_t nSize, int nWaitMs, bool& bTimedOut)
{
    bTimedOut = false;
    pollfd wait{m_nFd, POLLIN, 0};
    for (;;) {
        const int nReady = ::poll(&wait, 1, nWaitMs < 0 ? -1 : nWaitMs);
        if (nReady == 0) {
            bTimedOut = true;
            return 0;
        }
        if (nReady < 0 && errno != EINTR) {
            return 0;
        }
        // Poll may wake with nothing to read, or be interrupted; recv then gives EAGAIN and the
        // loop waits again. A result of 0 means the peer has ended the stream and is returned like
        // a failure, with bTimedOut false.
        const ssize_t nRead = ::recv(m_nFd, pBuffer, nSize, MSG_DONTWAIT);
        if (nRead >= 0) {
            return static_cast<size_t>(nRead);
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return 0;
        }
    }
}

}  // namespace

std::unique_ptr<IClientStream> CreateClientStream() { return std::make_unique<CUnixClientStream>(); }

}  // namespace ksu
