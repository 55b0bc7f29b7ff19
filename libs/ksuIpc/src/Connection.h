// One accepted connection: its protocol, its HELLO deadline, its send queue
// with the outgoing limits, and the pause of its reading while the core holds
// too many of its bytes. A platform subclass supplies the stream.
//
// Threads: Send and WriteNow run on any thread, the sender's; WriteQueued on the
// connection's writer; everything else on the server's transport thread. m_sendMutex guards the queue and the send
// state. One thread at a time writes, a sender, the writer or the transport
// thread, with the lock released so that senders can queue meanwhile; the stream
// is closed only under the lock once no write runs.
//
// A sender writes its frame itself, from its own bytes, when the stream is idle:
// a lone frame costs one system call and no thread switch. Frames that come
// faster than the system takes them are queued and the connection's writer
// (CWriterPool) writes them, many in one call; so are those of a sender that has
// spent its inline credit on a batch to many connections (the registry decides,
// bMayWriteNow).
#ifndef KSUIPC_CONNECTION_H
#define KSUIPC_CONNECTION_H

#include "ConnectionProtocol.h"
#include "ConnectionRegistry.h"
#include "PeerBook.h"
#include "Policy.h"
#include "PolicyHolder.h"
#include "SendQueue.h"
#include "SendResult.h"
#include "ServerConfig.h"
#include "TransportSettings.h"
#include "WriterPool.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ksu {

// What a connection needs of its server. The server's parts outlive every
// connection.
struct ConnectionContext {
    asio::io_context& io;
    CConnectionRegistry& registry;
    CPeerBook& book;
    CWriterPool& writers;
    const CPolicyHolder& policy;
    const std::atomic<PFN_IpcQuery>& pfnQuery;
    ServerConfig config;
    TransportSettings settings;
};

// Any thread: has the transport thread resume the reading of the connections
// the peer book named; one closed meanwhile is no longer registered.
void PostResumeReading(asio::io_context& io, CConnectionRegistry& registry, const std::vector<uint64_t>& vecId);

class CConnection : public std::enable_shared_from_this<CConnection>, private IProtocolOwner {
public:
    CConnection(const ConnectionContext& context, uint64_t nId);
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    uint64_t Id() const { return m_nId; }
    // Set once, before the connection is registered; read-only from then on.
    void SetPeer(const IpcPeerInfo& peer) { m_peer = peer; }
    const IpcPeerInfo& Peer() const { return m_peer; }
    void SetPolicyPeer(PolicyPeer peer) { m_pPolicyPeer = std::make_shared<const PolicyPeer>(std::move(peer)); }
    const std::shared_ptr<const PolicyPeer>& GetPolicyPeer() const { return m_pPolicyPeer; }

    // Arms the HELLO deadline and starts reading.
    void Start();
    // Any thread, while the caller keeps the connection alive: queues one MESSAGE
    // frame, or refuses it, never waiting for the peer. Or sets bWriteNow: the
    // stream is idle, bMayWriteNow, and the frame is the caller's to write with WriteNow.
    SendResult Send(const char* pData, size_t nLen, bool bMayWriteNow, bool& bWriteNow);
    // Writes the frame Send left to the caller, from the caller's bytes.
    SendResult WriteNow(const char* pData, size_t nLen);
    // Any thread: queues a LIST frame, within the outgoing limits; text over the
    // frame cap turns into a refusal that says so.
    SendResult SendListAnswer(uint8_t nStatus, const std::string& strText);
    // The traffic counts of IpcPeerInfo; any thread.
    void CountSend(bool bAccepted);
    void CountWithheld() { m_nWithheld.fetch_add(1, std::memory_order_relaxed); }
    void FillTraffic(IpcPeerInfo& info);
    // Closes for a server shutdown: no disconnect callback.
    void CloseForShutdown();
    // Closes one that has not said HELLO to make room for newer ones; bLog: with a line.
    void CloseAsOldestPending(bool bLog);
    // Transport thread: reads again after a pause the peer book has lifted.
    void ResumeReading();
    // A flush's turn (the connection's writer, or the transport thread's handler):
    // writes the front of what is queued, once.
    void WriteQueued();

protected:
    struct WriteResult {
        size_t nWritten;
        bool bBroken;  // the stream cannot take bytes any more
    };

    // The platform's reads report here: nRead bytes, or the error that ended the
    // read (bPeerGone: the peer closed its end, no fault to log). True while the
    // connection reads on.
    bool OnReadDone(const asio::error_code& ec, bool bPeerGone, const char* pData, size_t nRead);
    // The stream can take more since AwaitWritable.
    void OnWritable();

    asio::io_context& m_io;

private:
    // Reads until OnReadDone is false.
    virtual void StartReading() = 0;
    // Writes what the stream takes at once of the slices, never blocking. Any
    // thread, one at a time, without m_sendMutex; the stream stays open meanwhile.
    virtual WriteResult WriteSome(const SendSlice* pSlices, size_t nCount) = 0;
    // Makes OnWritable run once the stream can take more. m_sendMutex held, any thread.
    virtual void AwaitWritable() = 0;
    // m_sendMutex held, no write running.
    virtual void CloseStream() = 0;

    void SendWelcome() override;
    bool HandingOver(size_t nLen) override;
    void SendReply(uint8_t nType, const char* pPayload, size_t nPayload) override;
    bool AdmitsName(const std::string& strName) override;
    void OnQuery(const char* pArg, size_t nLen) override;
    // Feeds read bytes to the protocol until they are all taken, or keeps the
    // rest while the connection is over its inbound limits. True while it reads on.
    bool TakeInput(const char* pData, size_t nLen);
    // Stops reading while the connection or its user is over the inbound limits.
    bool PauseIfOver();
    void CloseForError(ProtocolError error);
    void Finish(bool bNotify, const char* pszWhy);
    // m_sendMutex held, the frame admitted: queues it and has it written.
    void QueueLocked(std::unique_lock<std::mutex>& lock, uint8_t nType, const char* pData, size_t nLen);
    // m_sendMutex held: brings the server's outgoing total up to this queue's bytes.
    void SyncOutgoingLocked();
    // The send path. Sends queue in every state but Idle, where the sender
    // writes; sends are refused once Closing or Closed.
    enum class SendState {
        AwaitWelcome,   // until WELCOME leads the queue
        Idle,           // no write runs and none is due
        Writing,        // a thread writes, with the lock released
        WritingWoken,   // the same, and the stream reported room meanwhile
        AwaitWritable,  // the stream is full: OnWritable is due
        FlushPosted,    // the writer is to write what is queued
        Closing,        // closed while a write runs: the close waits for it
        Closed,
    };

    bool IsClosedLocked() const { return m_state == SendState::Closing || m_state == SendState::Closed; }
    // The caller came back sooner after the last write than that write took: it
    // sends faster than the system takes frames one by one.
    bool IsBurstLocked() const;
    // Runs one WriteSome with the lock released. False when the connection closed
    // meanwhile or the stream broke; else nWritten is what the stream took, and
    // bFull tells that it took less and reported no room since.
    bool WriteUnlocked(std::unique_lock<std::mutex>& lock, const SendSlice* pSlices, size_t nCount, size_t& nWritten,
                       bool& bFull);
    // Writes the queue's front once.
    void WriteLocked(std::unique_lock<std::mutex>& lock);
    // After a write, Idle: waits for the stream to take more, or has the
    // transport thread write what was queued meanwhile.
    void ContinueLocked(bool bFull);
    // Has what is queued written: by the transport thread when it calls, else by
    // the connection's writer.
    void PostFlush();
    // m_sendMutex held: the stream broke under a write; close on the transport thread.
    void BreakLocked();

    const uint64_t m_nId;
    IpcPeerInfo m_peer{};
    std::shared_ptr<const PolicyPeer> m_pPolicyPeer = std::make_shared<const PolicyPeer>();
    const CPolicyHolder& m_policy;
    const std::atomic<PFN_IpcQuery>& m_pfnQuery;
    std::atomic<uint64_t> m_nSent{0};
    std::atomic<uint64_t> m_nRefused{0};
    std::atomic<uint64_t> m_nWithheld{0};
    CConnectionRegistry& m_registry;
    CPeerBook& m_book;
    CWriterPool& m_writers;
    const std::string m_strWelcome;
    const size_t m_nMaxPayload;
    const int m_nHelloTimeoutMs;
    CConnectionProtocol m_protocol;
    asio::steady_timer m_helloTimer;
    bool m_bFinished = false;
    bool m_bReadPaused = false;
    std::string m_strUnread;  // of the read that stopped at a frame's end

    std::mutex m_sendMutex;
    std::condition_variable m_writeDone;  // a close waits on it while Closing
    CSendQueue m_sendQueue;
    SendState m_state = SendState::AwaitWelcome;
    size_t m_nDirectBytes = 0;      // of a frame written past the queue right now
    size_t m_nCountedOutgoing = 0;  // of the queue's bytes, those in the server's total
    std::chrono::steady_clock::time_point m_lastWriteEnd;
    std::chrono::steady_clock::duration m_lastWriteTook{};
};

}  // namespace ksu

#endif
