// A connection's write side: frames admitted, written at once or queued, and the
// queue written by whichever thread holds the write.
#include "Connection.h"

#include "norvaProtocol/FrameCodec.h"
#include "ksuIpc/TransportClient.h"

#include <asio/post.hpp>

#include <chrono>

namespace ksu {

SendResult CConnection::Send(const char* pData, size_t nLen, bool bMayWriteNow, bool& bWriteNow)
{
    if (nLen > m_nMaxPayload) {
        return SendResult::TooLarge;
    }
    const size_t nFrame = kFrameHeaderSize + nLen;
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (IsClosedLocked()) {
        return SendResult::NotConnected;
    }
    const SendResult admitted = m_book.AdmitOutgoing(nFrame, m_sendQueue.Bytes() + m_nDirectBytes);
    if (admitted != SendResult::Ok) {
        return admitted;
    }
    // Queued bytes always have a writer coming: the write running, the wait for
    // the stream, a posted flush, or WELCOME. In a burst, or when the caller may
    // not write, the flush is posted.
    if (!bMayWriteNow || m_state != SendState::Idle || !m_sendQueue.Empty() || IsBurstLocked()) {
        QueueLocked(lock, IPC_FRAME_MESSAGE, pData, nLen);
        return SendResult::Ok;
    }
    // The caller holds the write from here; its bytes count against the limit.
    m_state = SendState::Writing;
    m_nDirectBytes = nFrame;
    bWriteNow = true;
    return SendResult::Ok;
}

void CConnection::CountSend(bool bAccepted)
{
    (bAccepted ? m_nSent : m_nRefused).fetch_add(1, std::memory_order_relaxed);
}

void CConnection::QueueLocked(std::unique_lock<std::mutex>& lock, uint8_t nType, const char* pData, size_t nLen)
{
    m_sendQueue.Push(nType, pData, nLen);
    SyncOutgoingLocked();
    const bool bPost = m_state == SendState::Idle;
    if (bPost) {
        m_state = SendState::FlushPosted;
    }
    lock.unlock();
    if (bPost) {
        PostFlush();
    }
}

SendResult CConnection::SendListAnswer(uint8_t nStatus, const std::string& strText)
{
    std::string strPayload(1, static_cast<char>(nStatus));
    if (strText.size() < m_nMaxPayload) {
        strPayload += strText;
    } else {
        // A reason is cut to fit even the smallest cap.
        strPayload[0] = static_cast<char>(IPC_LIST_REFUSED);
        strPayload += std::string(nStatus == IPC_LIST_OK ? "the list is larger than the frame cap" : strText)
                          .substr(0, m_nMaxPayload - 1);
    }
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (IsClosedLocked()) {
        return SendResult::NotConnected;
    }
    const SendResult admitted =
        m_book.AdmitOutgoing(kFrameHeaderSize + strPayload.size(), m_sendQueue.Bytes() + m_nDirectBytes);
    if (admitted != SendResult::Ok) {
        return admitted;
    }
    QueueLocked(lock, IPC_FRAME_LIST, strPayload.data(), strPayload.size());
    return SendResult::Ok;
}

SendResult CConnection::WriteNow(const char* pData, size_t nLen)
{
    const size_t nFrame = kFrameHeaderSize + nLen;
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(IPC_FRAME_MESSAGE, nLen, header);
    const SendSlice slices[2] = {{reinterpret_cast<const char*>(header), kFrameHeaderSize}, {pData, nLen}};
    size_t nWritten = 0;
    bool bFull = false;
    std::unique_lock<std::mutex> lock(m_sendMutex);
    const bool bWent = WriteUnlocked(lock, slices, nLen == 0 ? 1 : 2, nWritten, bFull);
    m_nDirectBytes = 0;
    if (!bWent) {
        return SendResult::NotConnected;
    }
    if (nWritten < nFrame) {
        m_sendQueue.PushRest(IPC_FRAME_MESSAGE, pData, nLen, nWritten);
        SyncOutgoingLocked();
    }
    ContinueLocked(bFull);
    return SendResult::Ok;
}

void CConnection::OnWritable()
{
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (m_state == SendState::AwaitWritable) {
        m_state = SendState::Idle;
    } else if (m_state == SendState::Writing) {
        m_state = SendState::WritingWoken;
    }
    if (m_state == SendState::Idle && !m_sendQueue.Empty()) {
        WriteLocked(lock);
    }
}

void CConnection::SendWelcome()
{
    m_helloTimer.cancel();
    m_book.HelloCame(m_nId);
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (m_state != SendState::AwaitWelcome) {
        return;
    }
    m_sendQueue.PushFront(IPC_FRAME_WELCOME, m_strWelcome.data(), m_strWelcome.size());
    SyncOutgoingLocked();
    m_state = SendState::Idle;
    WriteLocked(lock);
}

// Under the outgoing limits like any frame: a client that pings and never reads
// loses its pongs, nobody else's room.
void CConnection::SendReply(uint8_t nType, const char* pPayload, size_t nPayload)
{
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (IsClosedLocked() ||
        m_book.AdmitOutgoing(kFrameHeaderSize + nPayload, m_sendQueue.Bytes() + m_nDirectBytes) != SendResult::Ok) {
        return;
    }
    m_sendQueue.Push(nType, pPayload, nPayload);
    SyncOutgoingLocked();
    if (m_state == SendState::Idle) {
        WriteLocked(lock);
    }
}

bool CConnection::IsBurstLocked() const { return std::chrono::steady_clock::now() - m_lastWriteEnd < m_lastWriteTook; }

// While Writing (or Closing) the bytes offered stay put and the stream open;
// frames queued meanwhile go behind them. A sender's write may find the
// connection Closing already; it writes all the same, and the close follows.
bool CConnection::WriteUnlocked(std::unique_lock<std::mutex>& lock, const SendSlice* pSlices, size_t nCount,
                                size_t& nWritten, bool& bFull)
{
    if (m_state != SendState::Closing) {
        m_state = SendState::Writing;
    }
    size_t nOffered = 0;
    for (size_t i = 0; i < nCount; ++i) {
        nOffered += pSlices[i].nLen;
    }
    const auto start = std::chrono::steady_clock::now();
    lock.unlock();
    const WriteResult result = WriteSome(pSlices, nCount);
    lock.lock();
    m_lastWriteEnd = std::chrono::steady_clock::now();
    m_lastWriteTook = m_lastWriteEnd - start;
    if (m_state == SendState::Closing) {
        m_state = SendState::Closed;
        m_writeDone.notify_all();
        return false;
    }
    const bool bWoken = m_state == SendState::WritingWoken;
    m_state = SendState::Idle;
    if (result.bBroken) {
        BreakLocked();
        return false;
    }
    nWritten = result.nWritten;
    bFull = nWritten < nOffered && !bWoken;
    return true;
}

void CConnection::WriteLocked(std::unique_lock<std::mutex>& lock)
{
    const SendSlice front = m_sendQueue.Front();
    size_t nWritten = 0;
    bool bFull = false;
    if (WriteUnlocked(lock, &front, 1, nWritten, bFull)) {
        m_sendQueue.Consume(nWritten);
        SyncOutgoingLocked();
        ContinueLocked(bFull);
    }
}

// One write per round of the writer, so a busy connection leaves room for the
// others.
void CConnection::ContinueLocked(bool bFull)
{
    if (bFull) {
        m_state = SendState::AwaitWritable;
        AwaitWritable();
    } else if (!m_sendQueue.Empty()) {
        m_state = SendState::FlushPosted;
        PostFlush();
    }
}

// A write that the socket's room let run on the transport thread goes on there,
// as a handler of its own: handing it to the writer would cost a wake per
// socketful. Any other thread hands the queue to the connection's writer.
void CConnection::PostFlush()
{
    if (m_io.get_executor().running_in_this_thread()) {
        asio::post(m_io, [pSelf = shared_from_this()] { pSelf->WriteQueued(); });
        return;
    }
    m_writers.Schedule(m_nId, shared_from_this());
}

void CConnection::WriteQueued()
{
    std::unique_lock<std::mutex> lock(m_sendMutex);
    if (m_state == SendState::FlushPosted) {
        m_state = SendState::Idle;
    }
    if (m_state == SendState::Idle && !m_sendQueue.Empty()) {
        WriteLocked(lock);
    }
}

void CConnection::BreakLocked()
{
    m_state = SendState::Closed;
    m_sendQueue.Clear();
    SyncOutgoingLocked();
    asio::post(m_io, [pSelf = shared_from_this()] { pSelf->Finish(true, "write failed"); });
}

void CConnection::SyncOutgoingLocked()
{
    const size_t nQueued = m_sendQueue.Bytes();
    if (nQueued == m_nCountedOutgoing) {
        return;
    }
    // Unsigned arithmetic wraps, so a smaller queue subtracts.
    m_book.AddOutgoing(nQueued - m_nCountedOutgoing);
    m_nCountedOutgoing = nQueued;
}

}  // namespace ksu
