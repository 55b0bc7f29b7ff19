// One accepted connection: its protocol, its HELLO deadline and its send queue
// with the outgoing limit. A platform subclass supplies the stream.
//
// Threads: everything but Send runs on the server's transport thread. Send runs
// on any thread; m_sendMutex guards the queue and the stream's write side, and the
// stream is closed only under it, so a sender never writes to a closed stream.
#ifndef KSUIPC_CONNECTION_H
#define KSUIPC_CONNECTION_H

#include "ConnectionProtocol.h"
#include "ConnectionRegistry.h"
#include "SendQueue.h"
#include "SendResult.h"
#include "ServerConfig.h"
#include "TransportSettings.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ksu {

// What a connection needs of its server. The registry and the io_context outlive
// every connection.
struct ConnectionContext {
    asio::io_context& io;
    CConnectionRegistry& registry;
    ServerConfig config;
    TransportSettings settings;
};

class CConnection : public std::enable_shared_from_this<CConnection>, private IWelcomeSender {
public:
    CConnection(const ConnectionContext& context, uint64_t nId);
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    uint64_t Id() const { return m_nId; }

    // Arms the HELLO deadline and starts reading.
    void Start();
    // Any thread: queues one MESSAGE frame, or refuses it. Never waits for the peer.
    SendResult Send(const char* pData, size_t nLen);
    // Closes for a server shutdown: no disconnect callback.
    void CloseForShutdown();

protected:
    struct WriteResult {
        size_t nWritten;
        bool bBroken;  // the stream cannot take bytes any more
    };

    // The platform's reads report here. OnBytes is false once the connection is closed.
    bool OnBytes(const char* pData, size_t nLen);
    void OnReadEnd(const char* pszWhy);
    // The stream can take more since AwaitWritable.
    void OnWritable();
    bool IsFinished() const { return m_bFinished; }

    asio::io_context& m_io;

private:
    // Reads until OnBytes is false or the stream ends.
    virtual void StartReading() = 0;
    // Writes what the stream takes at once of the slices, never blocking. Called
    // with m_sendMutex held, on any thread.
    virtual WriteResult WriteSome(const SendSlice* pSlices, size_t nCount) = 0;
    // Makes OnWritable run once the stream can take more. m_sendMutex held, any thread.
    virtual void AwaitWritable() = 0;
    // m_sendMutex held.
    virtual void CloseStream() = 0;

    void SendWelcome() override;
    void Finish(bool bNotify, const char* pszWhy);
    // m_sendMutex held: writes what the stream takes, then waits for it to take more.
    void FlushLocked();
    // m_sendMutex held: the stream broke under a write; close on the transport thread.
    void BreakLocked();

    const uint64_t m_nId;
    CConnectionRegistry& m_registry;
    const std::string m_strVersion;
    const size_t m_nMaxPayload;
    const size_t m_nMaxOutgoing;
    const int m_nHelloTimeoutMs;
    CConnectionProtocol m_protocol;
    asio::steady_timer m_helloTimer;
    bool m_bFinished = false;

    std::mutex m_sendMutex;
    CSendQueue m_sendQueue;
    bool m_bClosed = false;        // no more sends
    bool m_bHoldSends = true;      // until WELCOME leads the queue
    bool m_bAwaitWritable = false;
};

}  // namespace ksu

#endif
