// A pipe connection's write half: one overlapped write in flight, its end
// reported to the connection as room.
#include "PipeConnection.h"

#include <asio/windows/overlapped_ptr.hpp>

#include <algorithm>

namespace ksu {

namespace {

// The most one write copies out of the queue.
constexpr size_t kWriteChunk = 256 * 1024;

}  // namespace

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

}  // namespace ksu
