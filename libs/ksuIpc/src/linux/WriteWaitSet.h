// The sockets of one server that wait until they take more bytes. A socket is
// watched for room only while its connection waits, and for one wake at a time:
// the event loop, once asked to watch a socket for room, keeps watching it for
// the socket's life and wakes the transport thread on every read of the peer.
#ifndef KSUIPC_WRITE_WAIT_SET_H
#define KSUIPC_WRITE_WAIT_SET_H

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <functional>

namespace ksu {

class CWriteWaitSet {
public:
    // fnRoom runs on the transport thread with the id of a connection whose socket has room.
    using RoomCallback = std::function<void(uint64_t nId)>;

    CWriteWaitSet(asio::io_context& io, RoomCallback fnRoom);
    ~CWriteWaitSet();
    CWriteWaitSet(const CWriteWaitSet&) = delete;
    CWriteWaitSet& operator=(const CWriteWaitSet&) = delete;

    // 0, or an errno-style code (the reason is logged).
    int Open();
    // Until Close, the transport thread reports each socket with room.
    void Start();
    // Transport thread.
    void Close();

    // Any thread: nId is reported once, when the socket nFd has room (at once if
    // it has). bFirst: the socket was not awaited before. False when the system
    // cannot watch the socket.
    bool Await(int nFd, uint64_t nId, bool bFirst) const;
    // Before a socket that was awaited closes.
    void Forget(int nFd) const;

private:
    void WaitForRoom();
    void ReportRoom();

    RoomCallback m_fnRoom;
    int m_nEpollFd = -1;
    // A second descriptor of the set, owned by the event loop, which reports
    // when the set has sockets with room.
    asio::posix::stream_descriptor m_ready;
};

}  // namespace ksu

#endif
