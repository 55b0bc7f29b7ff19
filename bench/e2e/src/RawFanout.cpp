// norva-bench-raw fanout --dir DIR: the floor of routing one message to N
// receivers, for the queued rows. One thread on epoll, no tick, no queue: it
// speaks just enough of the hub's wire for the hub's own client (HELLO gets
// WELCOME, any REGISTER makes a subscriber) and writes each DATA frame's body to
// every subscriber as a MESSAGE frame, one write each. What it costs is what the
// system costs for one read and N writes with their wake-ups.
#include "BenchArgs.h"
#include "BenchStats.h"
#include "RawFanout.h"
#include "RawSocket.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/epoll.h>
#include <unordered_map>
#include <vector>

namespace bench {

namespace {

// The most one read takes; a longer frame is pieced together in vecIn over several reads.
constexpr size_t kReadSize = 64 * 1024;
constexpr int kMaxEvents = 64;

// What is kept per connection. vecIn holds received bytes that do not yet make a whole frame, and
// bSubscriber records that nFd is already in m_vecSubscriber.
struct FanoutPeer {
    int nFd = -1;
    std::vector<char> vecIn;
    bool bSubscriber = false;
};

// Owns the accepted sockets from Accept until Drop closes them; the epoll descriptor stays the
// caller's.
class CFanout {
public:
    explicit CFanout(int nEpoll) : m_nEpoll(nEpoll) {}

    void Accept(int nListen)
    {
        // The socket is left blocking, so WriteAll waits for room in a full receiver instead of
        // failing with EAGAIN.
        const int nFd = ::accept4(nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nFd < 0) {
            return;
        }
        auto pPeer = std::make_unique<FanoutPeer>();
        pPeer->nFd = nFd;
        epoll_event event{};
        // Level-triggered: Read takes one chunk per event, and epoll_wait reports the descriptor
        // again while bytes remain.
        event.events = EPOLLIN;
        event.data.fd = nFd;
        ::epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, nFd, &event);
        m_mapPeer[nFd] = std::move(pPeer);
    }

    void Read(int nFd)
    {
        const ssize_t nRead = ::read(nFd, m_vecRead.data(), m_vecRead.size());
        // Nothing was consumed, so the next epoll_wait reports the same descriptor again.
        if (nRead < 0 && errno == EINTR) {
            return;
        }
        // Zero is the end of the stream, negative an error. Drop frees the peer, so nothing may
        // use it afterwards.
        if (nRead <= 0) {
            Drop(nFd);
            return;
        }
        FanoutPeer& peer = *m_mapPeer.at(nFd);
        peer.vecIn.insert(peer.vecIn.end(), m_vecRead.data(), m_vecRead.data() + nRead);
        TakeFrames(peer);
    }

private:
    // Handles every whole frame in vecIn and keeps the tail for the next read. With a length of 11
    // and 12 bytes buffered, only 8 follow the 4-byte prefix, so the loop stops and waits for 3
    // more.
    void TakeFrames(FanoutPeer& peer)
    {
        size_t nAt = 0;
        while (peer.vecIn.size() - nAt >= ksu::kFrameHeaderSize) {
            const size_t nLen = static_cast<size_t>(ksu::ReadLe(peer.vecIn.data() + nAt, ksu::kFrameLengthSize));
            if (nLen == 0 || peer.vecIn.size() - nAt - ksu::kFrameLengthSize < nLen) {
                break;
            }
            const char* pFrame = peer.vecIn.data() + nAt + ksu::kFrameLengthSize;
            // The length counts the type byte: a length of 11 is one type byte and 10 bytes of
            // body.
            OnFrame(peer, static_cast<uint8_t>(pFrame[0]), pFrame + 1, nLen - 1);
            nAt += ksu::kFrameLengthSize + nLen;
        }
        // Erased once after the loop, which shifts the tail once per read rather than once per
        // frame and keeps pFrame valid during OnFrame.
        peer.vecIn.erase(peer.vecIn.begin(), peer.vecIn.begin() + static_cast<std::ptrdiff_t>(nAt));
    }

    // pBody points into the sender's vecIn and holds only for this call. Types without a branch
    // are ignored.
    void OnFrame(FanoutPeer& peer, uint8_t nType, const char* pBody, size_t nLen)
    {
        if (nType == ksu::IPC_FRAME_HELLO) {
            const std::string strWelcome = MakeFrame(std::string(1, static_cast<char>(ksu::IPC_FRAME_WELCOME)) + "1");
            WriteAll(peer.nFd, strWelcome.data(), strWelcome.size());
        } else if (nType == ksu::IPC_FRAME_REGISTER && !peer.bSubscriber) {
            // The flag keeps a repeated REGISTER from adding the descriptor twice, which would
            // deliver each message twice.
            peer.bSubscriber = true;
            m_vecSubscriber.push_back(peer.nFd);
        } else if (nType == ksu::IPC_FRAME_DATA) {
            // Built once and shared by all the writes, so the copy is paid per message and not per
            // subscriber.
            std::string strFrame;
            strFrame.reserve(ksu::kFrameHeaderSize + nLen);
            AppendLength(strFrame, static_cast<uint32_t>(nLen + 1));
            strFrame.push_back(static_cast<char>(ksu::IPC_FRAME_MESSAGE));
            strFrame.append(pBody, nLen);
            for (const int nSubscriber : m_vecSubscriber) {
                WriteAll(nSubscriber, strFrame.data(), strFrame.size());
            }
        }
    }

    void Drop(int nFd)
    {
        ::epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, nFd, nullptr);
        ::close(nFd);
        // A descriptor number can be reused by a later accept, so a stale entry here would send
        // messages to a connection that never registered.
        m_vecSubscriber.erase(std::remove(m_vecSubscriber.begin(), m_vecSubscriber.end(), nFd), m_vecSubscriber.end());
        m_mapPeer.erase(nFd);
    }

    const int m_nEpoll;
    // One buffer serves all peers, since Read copies the bytes into the peer's vecIn before it
    // returns.
    std::vector<char> m_vecRead = std::vector<char>(kReadSize);
    std::unordered_map<int, std::unique_ptr<FanoutPeer>> m_mapPeer;
    std::vector<int> m_vecSubscriber;
};

}  // namespace

int RunFanout(const CArgs& args)
{
    const std::string strPath = args.Str("dir") + "/" + ksu::kIpcEndpointName;
    const int nListen = ListenUnix(strPath);
    const int nEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (nListen < 0 || nEpoll < 0) {
        std::fprintf(stderr, "fanout: cannot listen at %s\n", strPath.c_str());
        return 1;
    }
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.fd = nListen;
    ::epoll_ctl(nEpoll, EPOLL_CTL_ADD, nListen, &listenEvent);
    // Printed after the socket listens, so whoever waits for this line can connect at once.
    CJsonLine().Str("ready", strPath).Print();
    CFanout fanout(nEpoll);
    epoll_event events[kMaxEvents];
    for (;;) {
        // Waits without a timeout. An interrupted wait returns -1, the inner loop then runs zero
        // times, and the wait starts again.
        const int nReady = ::epoll_wait(nEpoll, events, kMaxEvents, -1);
        for (int i = 0; i < nReady; ++i) {
            if (events[i].data.fd == nListen) {
                fanout.Accept(nListen);
            } else {
                fanout.Read(events[i].data.fd);
            }
        }
    }
}

}  // namespace bench
