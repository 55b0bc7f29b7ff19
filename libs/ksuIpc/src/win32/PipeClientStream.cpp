// The client's end of the endpoint's pipe. Reads and writes are overlapped and
// waited for on their own events, so the reader and a writer never block each
// other, and the shutdown event ends every wait.
#include "ClientStream.h"

#include "Handle.h"
#include "PipeEndpoint.h"
#include "PipeSecurity.h"
#include "ServerIdentity.h"
#include "Win32Error.h"

#include <cerrno>
#include <chrono>
#include <string>

namespace ksu {

namespace {

class CPipeClientStream final : public IClientStream {
public:
    CPipeClientStream()
        : m_shutdown(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_readDone(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_writeDone(::CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {}

    int Connect(const std::string& strAddress, int nTimeoutMs) override;
    int WriteAll(const SendSlice* pSlices, size_t nCount, int nTimeoutMs, size_t& nWritten) override;
    size_t ReadSome(char* pBuffer, size_t nSize, int nWaitMs, bool& bTimedOut) override;
    int PollDescriptor() const override { return -1; }
    void Shutdown() override { ::SetEvent(m_shutdown.Get()); }

private:
    // One transfer to its end, or cancelled after nWaitMs: the bytes moved, or
    // false with the error (ERROR_TIMEOUT, with what moved before the cancel).
    bool Transfer(bool bWrite, char* pData, DWORD nLen, HANDLE hDone, DWORD nWaitMs, DWORD& nMoved, DWORD& nError);
    int WriteBuffer(const char* pData, size_t nLen, std::chrono::steady_clock::time_point deadline, bool bBounded,
                    size_t& nWritten);

    CHandle m_pipe;
    CHandle m_shutdown;
    CHandle m_readDone;   // the one reader's
    CHandle m_writeDone;  // writers take turns under the caller's lock
};

// A busy endpoint (every instance taken) is waited for until the deadline.
// Nothing is written before the server's user is known to be one this client trusts.
int CPipeClientStream::Connect(const std::string& strAddress, int nTimeoutMs)
{
    if (!m_shutdown.Valid() || !m_readDone.Valid() || !m_writeDone.Valid()) {
        return ENOMEM;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs > 0 ? nTimeoutMs : 1);
    for (;;) {
        // Identification only: the server may learn who connects, not act as them.
        // No more than a listed peer's entry in the pipe's DACL grants.
        m_pipe.Reset(::CreateFileA(strAddress.c_str(), kPeerPipeAccess, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (m_pipe.Valid()) {
            return VerifyServer(m_pipe.Get());
        }
        const DWORD nError = ::GetLastError();
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (nError != ERROR_PIPE_BUSY || nLeft <= 0) {
            return Win32ErrorToErrno(nError);
        }
        ::WaitNamedPipeA(strAddress.c_str(), static_cast<DWORD>(nLeft));
    }
}

bool CPipeClientStream::Transfer(bool bWrite, char* pData, DWORD nLen, HANDLE hDone, DWORD nWaitMs, DWORD& nMoved,
                                 DWORD& nError)
{
    if (::WaitForSingleObject(m_shutdown.Get(), 0) == WAIT_OBJECT_0) {
        nError = ERROR_OPERATION_ABORTED;
        return false;
    }
    OVERLAPPED ov{};
    ov.hEvent = hDone;
    const BOOL bOk = bWrite ? ::WriteFile(m_pipe.Get(), pData, nLen, nullptr, &ov)
                            : ::ReadFile(m_pipe.Get(), pData, nLen, nullptr, &ov);
    if (!bOk && ::GetLastError() != ERROR_IO_PENDING) {
        nError = ::GetLastError();
        return false;
    }
    const HANDLE waits[2] = {hDone, m_shutdown.Get()};
    const DWORD nWait = ::WaitForMultipleObjects(2, waits, FALSE, nWaitMs);
    if (nWait != WAIT_OBJECT_0) {
        ::CancelIoEx(m_pipe.Get(), &ov);
    }
    // Waits for the end even after a cancel: the system owns ov and the bytes until then.
    const BOOL bDone = ::GetOverlappedResult(m_pipe.Get(), &ov, &nMoved, TRUE);
    if (nWait == WAIT_TIMEOUT && (!bDone || nMoved < nLen)) {
        nError = ERROR_TIMEOUT;
        return false;
    }
    if (!bDone) {
        nError = ::GetLastError();
        return false;
    }
    return true;
}

int CPipeClientStream::WriteBuffer(const char* pData, size_t nLen, std::chrono::steady_clock::time_point deadline,
                                   bool bBounded, size_t& nWritten)
{
    while (nLen > 0) {
        DWORD nWaitMs = INFINITE;
        if (bBounded) {
            const auto nLeft =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (nLeft.count() <= 0) {
                return ETIMEDOUT;
            }
            nWaitMs = static_cast<DWORD>(nLeft.count());
        }
        const DWORD nChunk = nLen > MAXDWORD ? MAXDWORD : static_cast<DWORD>(nLen);
        DWORD nMoved = 0;
        DWORD nError = 0;
        const bool bOk = Transfer(true, const_cast<char*>(pData), nChunk, m_writeDone.Get(), nWaitMs, nMoved, nError);
        nWritten += nMoved;
        if (!bOk) {
            return nError == ERROR_TIMEOUT ? ETIMEDOUT : Win32ErrorToErrno(nError);
        }
        pData += nMoved;
        nLen -= nMoved;
    }
    return 0;
}

// Small frames go out in one write: a header alone would cost a write of its own.
int CPipeClientStream::WriteAll(const SendSlice* pSlices, size_t nCount, int nTimeoutMs, size_t& nWritten)
{
    nWritten = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const bool bBounded = nTimeoutMs > 0;
    size_t nTotal = 0;
    for (size_t i = 0; i < nCount; ++i) {
        nTotal += pSlices[i].nLen;
    }
    if (nCount > 1 && nTotal <= kPipeBufferSize) {
        std::string strJoined;
        strJoined.reserve(nTotal);
        for (size_t i = 0; i < nCount; ++i) {
            strJoined.append(pSlices[i].pData, pSlices[i].nLen);
        }
        return WriteBuffer(strJoined.data(), strJoined.size(), deadline, bBounded, nWritten);
    }
    for (size_t i = 0; i < nCount; ++i) {
        const int nError = WriteBuffer(pSlices[i].pData, pSlices[i].nLen, deadline, bBounded, nWritten);
        if (nError != 0) {
            return nError;
        }
    }
    return 0;
}

// A read cut short by the wait keeps what it got before the cancel.
size_t CPipeClientStream::ReadSome(char* pBuffer, size_t nSize, int nWaitMs, bool& bTimedOut)
{
    const DWORD nChunk = nSize > MAXDWORD ? MAXDWORD : static_cast<DWORD>(nSize);
    DWORD nMoved = 0;
    DWORD nError = 0;
    const bool bOk = Transfer(false, pBuffer, nChunk, m_readDone.Get(),
                              nWaitMs < 0 ? INFINITE : static_cast<DWORD>(nWaitMs), nMoved, nError);
    bTimedOut = !bOk && nError == ERROR_TIMEOUT && nMoved == 0;
    return bOk || nError == ERROR_TIMEOUT ? nMoved : 0;
}

}  // namespace

std::unique_ptr<IClientStream> CreateClientStream() { return std::make_unique<CPipeClientStream>(); }

}  // namespace ksu
