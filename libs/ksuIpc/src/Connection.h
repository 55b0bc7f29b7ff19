// One accepted connection: its protocol, its HELLO deadline, its send queue
// with the outgoing limits, and the pause of its reading while the core holds
// too many of its bytes. A platform subclass supplies the stream.
//
// Threads: everything but Send runs on the server's transport thread. Send runs
// on any thread. m_sendMutex guards the queue and the send state; one thread at a
// time writes the queue's front, with the lock released so that senders can queue
// meanwhile, and the stream is closed only under the lock once no write runs.
//
// A sender writes its frame itself, from its own bytes, when the stream is idle:
// a lone frame costs one system call and no thread switch. Frames that come
// faster than the system takes them are queued and the transport thread writes
// them, many in one call.
#ifndef KSUIPC_CONNECTION_H
#define KSUIPC_CONNECTION_H

#include "ConnectionCounts.h"
#include "ConnectionProtocol.h"
#include "ConnectionRegistry.h"
#include "InboundLedger.h"
#include "OutgoingBudget.h"
#include "SendQueue.h"
#include "SendResult.h"
#include "ServerConfig.h"
#include "TransportSettings.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ksu {

// What a connection needs of its server. The server's parts outlive every
// connection.
struct ConnectionContext {
    asio::io_context& io;
    CConnectionRegistry& registry;
    CInboundLedger& ledger;
    CConnectionCounts& counts;
    std::atomic<size_t>& nOutgoingTotal;  // bytes in every connection's send queue
    ServerConfig config;
    TransportSettings settings;
};

class CConnection : public std::enable_shared_from_this<CConnection>, private IProtocolOwner {
public:
    CConnection(const ConnectionContext& context, uint64_t nId);
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    uint64_t Id() const { return m_nId; }

    // Arms the HELLO deadline and starts reading.
    void Start();
    // Any thread, while the caller keeps the connection alive: queues one MESSAGE
    // frame, or refuses it, never waiting for the peer. Or sets bWriteNow: the
    // stream is idle and the frame is the caller's to write with WriteNow.
    SendResult Send(const char* pData, size_t nLen, bool& bWriteNow);
    // Writes the frame Send left to the caller, from the caller's bytes.
    SendResult WriteNow(const char* pData, size_t nLen);
    // Closes for a server shutdown: no disconnect callback.
    void CloseForShutdown();
    // Closes one that has not said HELLO to make room for newer ones; bLog: with a line.
    void CloseAsOldestPending(bool bLog);
    // Transport thread: reads again after a pause the ledger has lifted.
    void ResumeReading();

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
    void HandingOver(size_t nLen) override;
    // After a read: stops reading while the core holds too many of the bytes.
    bool PauseIfOver();
    void CloseForError(ProtocolError error);
    void Finish(bool bNotify, const char* pszWhy);
    // m_sendMutex held: brings the server's outgoing total up to this queue's bytes.
    void SyncOutgoingLocked();
    // m_sendMutex held for these: no write runs, none is due, and sends are open.
    bool IsIdleLocked() const;
    // The caller came back sooner after the last write than that write took: it
    // sends faster than the system takes frames one by one.
    bool IsBurstLocked() const;
    // Runs one WriteSome with the lock released. False when the connection closed
    // meanwhile or the stream broke; else nWritten is what the stream took.
    bool WriteUnlocked(std::unique_lock<std::mutex>& lock, const SendSlice* pSlices, size_t nCount, size_t& nWritten);
    // Writes the queue's front once.
    void WriteLocked(std::unique_lock<std::mutex>& lock);
    // After a write: waits for the stream to take more, or has the transport thread
    // write what was queued meanwhile.
    void ContinueLocked(bool bPartial);
    void PostFlush();
    void OnFlushDue();
    // m_sendMutex held: the stream broke under a write; close on the transport thread.
    void BreakLocked();

    const uint64_t m_nId;
    CConnectionRegistry& m_registry;
    CInboundLedger& m_ledger;
    CConnectionCounts& m_counts;
    std::atomic<size_t>& m_nOutgoingTotal;
    const std::string m_strVersion;
    const size_t m_nMaxPayload;
    const OutgoingLimits m_outgoingLimits;
    const int m_nHelloTimeoutMs;
    CConnectionProtocol m_protocol;
    asio::steady_timer m_helloTimer;
    bool m_bFinished = false;
    bool m_bReadPaused = false;

    std::mutex m_sendMutex;
    std::condition_variable m_writeDone;  // a close waits on it for the write running
    CSendQueue m_sendQueue;
    bool m_bClosed = false;    // no more sends
    bool m_bHoldSends = true;  // until WELCOME leads the queue
    bool m_bWriting = false;   // a thread writes the queue's front
    bool m_bWritable = false;  // OnWritable came while it did
    bool m_bAwaitWritable = false;
    bool m_bFlushPosted = false;
    size_t m_nDirectBytes = 0;      // of a frame written past the queue right now
    size_t m_nCountedOutgoing = 0;  // of the queue's bytes, those in the server's total
    std::chrono::steady_clock::time_point m_lastWriteEnd;
    std::chrono::steady_clock::duration m_lastWriteTook{};
};

}  // namespace ksu

#endif
