#include "PipeConnection.h"

#include <asio/windows/overlapped_ptr.hpp>

#include <algorithm>

namespace ksu {

namespace {

// The most one write copies out of the queue.
constexpr size_t kWriteChunk = 256 * 1024;

bool IsPeerGone(const asio::error_code& ec)
{
    if (ec == asio::error::eof || ec == asio::error::broken_pipe) {
        return true;
    }
    return ec.category() == asio::system_category() &&
           (ec.value() == ERROR_PIPE_NOT_CONNECTED || ec.value() == ERROR_NO_DATA);
}

}  // namespace

CPipeConnection::CPipeConnection(const ConnectionContext& context, uint64_t nId, asio::windows::stream_handle pipe)
    : CConnection(context, nId), m_pipe(std::move(pipe))
{}

std::shared_ptr<CPipeConnection> CPipeConnection::Self()
{
    return std::static_pointer_cast<CPipeConnection>(shared_from_this());
}

void CPipeConnection::StartReading()
{
    m_pipe.async_read_some(asio::buffer(m_readBuffer),
                           [pSelf = Self()](const asio::error_code& ec, size_t nRead) { pSelf->OnRead(ec, nRead); });
}

void CPipeConnection::OnRead(const asio::error_code& ec, size_t nRead)
{
    if (OnReadDone(ec, IsPeerGone(ec), m_readBuffer.data(), nRead)) {
        StartReading();
    }
}

// Reports what the last write took and starts the next write with the rest.
CConnection::WriteResult CPipeConnection::WriteSome(const SendSlice* pSlices, size_t nCount)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_bBroken) {
        return WriteResult{0, true};
    }
    if (m_bWriting) {
        return WriteResult{0, false};
    }
    const size_t nDone = m_nDone;
    m_nDone = 0;
    StartWriteLocked(pSlices, nCount, nDone);
    return WriteResult{nDone, false};
}

// The write in flight reports its end through OnWritable: WriteSome leaves one
// in flight whenever it reports less than it was offered.
void CPipeConnection::AwaitWritable() {}

void CPipeConnection::StartWriteLocked(const SendSlice* pSlices, size_t nCount, size_t nSkip)
{
    m_strWriting.clear();
    for (size_t i = 0; i < nCount && m_strWriting.size() < kWriteChunk; ++i) {
        if (nSkip >= pSlices[i].nLen) {
            nSkip -= pSlices[i].nLen;
            continue;
        }
        const size_t nTake = std::min(pSlices[i].nLen - nSkip, kWriteChunk - m_strWriting.size());
        m_strWriting.append(pSlices[i].pData + nSkip, nTake);
        nSkip = 0;
    }
    if (m_strWriting.empty()) {
        return;
    }
    m_bWriting = true;
    asio::windows::overlapped_ptr op(
        m_io, [pSelf = Self()](const asio::error_code& ec, size_t nWritten) { pSelf->OnWriteDone(ec, nWritten); });
    const BOOL bOk = ::WriteFile(m_pipe.native_handle(), m_strWriting.data(), static_cast<DWORD>(m_strWriting.size()),
                                 nullptr, op.get());
    const DWORD nError = ::GetLastError();
    if (!bOk && nError != ERROR_IO_PENDING) {
        op.complete(asio::error_code(static_cast<int>(nError), asio::system_category()), 0);
    } else {
        op.release();
    }
}

void CPipeConnection::OnWriteDone(const asio::error_code& ec, size_t nWritten)
{
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_bWriting = false;
        if (ec) {
            m_bBroken = true;
        } else {
            m_nDone = nWritten;
        }
    }
    OnWritable();
}

void CPipeConnection::CloseStream()
{
    // Closing the handle ends its pending reads and writes; their handlers find
    // the connection finished.
    asio::error_code ec;
    m_pipe.close(ec);
}

}  // namespace ksu
