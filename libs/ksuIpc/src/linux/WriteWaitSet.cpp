/*
 * Collects sockets in an epoll set and has the asio loop watch a duplicate of that set's
 * descriptor, so one wait covers them all. Open must succeed before Start; each wake then drains
 * the set through the callback and arms the next wait, until Close ends the chain. The handler
 * captures a bare this, so the object must outlive it.
 */
#include "WriteWaitSet.h"

#include "TransportLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace ksu {

namespace {

constexpr int kWakesPerCall = 64;

}  // namespace

CWriteWaitSet::CWriteWaitSet(asio::io_context& io, RoomCallback fnRoom) : m_fnRoom(std::move(fnRoom)), m_ready(io) {}

CWriteWaitSet::~CWriteWaitSet()
{
    if (m_nEpollFd >= 0) {
        ::close(m_nEpollFd);
    }
}

int CWriteWaitSet::Open()
{
    m_nEpollFd = ::epoll_create1(EPOLL_CLOEXEC);
    // m_ready closes the descriptor it owns, so it gets a duplicate; Await and Forget can still
    // use m_nEpollFd after Close.
    const int nReadyFd = m_nEpollFd < 0 ? -1 : ::fcntl(m_nEpollFd, F_DUPFD_CLOEXEC, 0);
    if (nReadyFd < 0) {
        const int nError = errno;
        TransportLog("ksuIpc: cannot make the set of sockets waiting for room: %s", std::strerror(nError));
        return nError;
    }
    asio::error_code ec;
    m_ready.assign(nReadyFd, ec);
    if (ec) {
        ::close(nReadyFd);
        TransportLog("ksuIpc: cannot watch the set of sockets waiting for room: %s", ec.message().c_str());
        return ec.value();
    }
    return 0;
}

void CWriteWaitSet::Start() { WaitForRoom(); }

void CWriteWaitSet::Close()
{
    asio::error_code ec;
    m_ready.close(ec);
}

bool CWriteWaitSet::Await(int nFd, uint64_t nId, bool bFirst) const
{
    epoll_event event{};
    // One report disarms the entry but leaves it in the set, hence MOD for later waits.
    event.events = EPOLLOUT | EPOLLONESHOT;
    event.data.u64 = nId;
    return ::epoll_ctl(m_nEpollFd, bFirst ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, nFd, &event) == 0;
}

void CWriteWaitSet::Forget(int nFd) const { ::epoll_ctl(m_nEpollFd, EPOLL_CTL_DEL, nFd, nullptr); }

void CWriteWaitSet::WaitForRoom()
{
    m_ready.async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& ec) {
        if (!ec) {
            ReportRoom();
            WaitForRoom();
        }
    });
}

void CWriteWaitSet::ReportRoom()
{
    epoll_event events[kWakesPerCall];
    int nCount = kWakesPerCall;
    // A full batch may leave more behind: 70 ready sockets take two calls, 64 then 6. An error's
    // -1 also ends the loop.
    while (nCount == kWakesPerCall) {
        nCount = ::epoll_wait(m_nEpollFd, events, kWakesPerCall, 0);
        for (int i = 0; i < nCount; ++i) {
            m_fnRoom(events[i].data.u64);
        }
    }
}

}  // namespace ksu
