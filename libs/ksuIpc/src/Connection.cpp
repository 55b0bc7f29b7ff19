#include "Connection.h"

#include "FrameCodec.h"
#include "TransportLog.h"
#include "ksuIpc/IpcClient.h"

#include <asio/post.hpp>

#include <chrono>

namespace ksu {

CConnection::CConnection(const ConnectionContext& context, uint64_t nId)
    : m_io(context.io),
      m_nId(nId),
      m_registry(context.registry),
      m_strVersion(context.config.strVersion),
      m_nMaxPayload(context.settings.nMaxPayload),
      m_nMaxOutgoing(context.settings.nMaxOutgoing),
      m_nHelloTimeoutMs(context.settings.nHelloTimeoutMs),
      m_protocol(context.config.callbacks, CConnectionRegistry::IdToHandle(nId),
                 context.settings.nMaxPayload, *this),
      m_helloTimer(context.io) {}

CConnection::~CConnection() = default;

void CConnection::Start() {
    m_helloTimer.expires_after(std::chrono::milliseconds(m_nHelloTimeoutMs));
    m_helloTimer.async_wait([pSelf = shared_from_this()](const asio::error_code& ec) {
        if (ec || pSelf->m_bFinished) {
            return;
        }
        const ProtocolError error = pSelf->m_protocol.HelloDeadlinePassed();
        if (error != ProtocolError::None) {
            pSelf->Finish(true, DescribeProtocolError(error));
        }
    });
    StartReading();
}

SendResult CConnection::Send(const char* pData, size_t nLen) {
    if (nLen > m_nMaxPayload) {
        return SendResult::TooLarge;
    }
    const size_t nFrame = kFrameHeaderSize + nLen;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_bClosed) {
        return SendResult::NotConnected;
    }
    if (nFrame > m_nMaxOutgoing || m_sendQueue.Bytes() > m_nMaxOutgoing - nFrame) {
        return SendResult::NoBuffers;
    }
    if (m_bHoldSends || !m_sendQueue.Empty()) {
        m_sendQueue.Push(IPC_FRAME_MESSAGE, pData, nLen);
        return SendResult::Ok;
    }
    // Nothing queued: straight from the caller's bytes, in one gather write.
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(IPC_FRAME_MESSAGE, nLen, header);
    const SendSlice slices[2] = {{reinterpret_cast<const char*>(header), kFrameHeaderSize},
                                 {pData, nLen}};
    const WriteResult result = WriteSome(slices, nLen == 0 ? 1 : 2);
    if (result.bBroken) {
        BreakLocked();
        return SendResult::NotConnected;
    }
    if (result.nWritten < nFrame) {
        m_sendQueue.Push(IPC_FRAME_MESSAGE, pData, nLen, result.nWritten);
        m_bAwaitWritable = true;
        AwaitWritable();
    }
    return SendResult::Ok;
}

void CConnection::CloseForShutdown() {
    Finish(false, nullptr);
}

bool CConnection::OnBytes(const char* pData, size_t nLen) {
    const ProtocolError error = m_protocol.Feed(pData, nLen);
    if (error != ProtocolError::None) {
        Finish(true, DescribeProtocolError(error));
    }
    return !m_bFinished;
}

void CConnection::OnReadEnd(const char* pszWhy) {
    Finish(true, pszWhy);
}

void CConnection::OnWritable() {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_bAwaitWritable = false;
    if (!m_bClosed) {
        FlushLocked();
    }
}

void CConnection::SendWelcome() {
    m_helloTimer.cancel();
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_bClosed) {
        return;
    }
    m_sendQueue.PushFront(IPC_FRAME_WELCOME, m_strVersion.data(), m_strVersion.size());
    m_bHoldSends = false;
    FlushLocked();
}

void CConnection::FlushLocked() {
    while (!m_bAwaitWritable && !m_sendQueue.Empty()) {
        SendSlice slices[kMaxSendSlices];
        const size_t nCount = m_sendQueue.Gather(slices, kMaxSendSlices);
        size_t nOffered = 0;
        for (size_t i = 0; i < nCount; ++i) {
            nOffered += slices[i].nLen;
        }
        const WriteResult result = WriteSome(slices, nCount);
        if (result.bBroken) {
            BreakLocked();
            return;
        }
        m_sendQueue.Consume(result.nWritten);
        if (result.nWritten < nOffered) {
            m_bAwaitWritable = true;
            AwaitWritable();
        }
    }
}

void CConnection::BreakLocked() {
    m_bClosed = true;
    m_sendQueue.Clear();
    asio::post(m_io, [pSelf = shared_from_this()] { pSelf->Finish(true, "write failed"); });
}

void CConnection::Finish(bool bNotify, const char* pszWhy) {
    if (m_bFinished) {
        return;
    }
    m_bFinished = true;
    // Logged before the peer can see the close.
    if (pszWhy != nullptr) {
        TransportLog("ksuIpc: connection %llu closed: %s", static_cast<unsigned long long>(m_nId), pszWhy);
    }
    m_helloTimer.cancel();
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_bClosed = true;
        m_sendQueue.Clear();
        CloseStream();
    }
    m_registry.Remove(m_nId);
    m_protocol.Closed(bNotify);
}

}  // namespace ksu
