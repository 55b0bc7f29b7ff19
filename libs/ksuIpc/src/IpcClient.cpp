/*
 * Client end of the connection, with one reader thread per open stream. Connect opens the stream,
 * sends HELLO and waits for WELCOME; the reader feeds what it reads through the frame reader into
 * OnFrame, which stores answers and wakes the waiting caller, or runs the message callback itself.
 * m_stateMutex guards the flags and stored answers, and m_sendMutex keeps frames whole and the
 * stream in place during a send. Close ends the reader before it drops the stream.
 */
#include "ClientImpl.h"
#include "TransportSettings.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ksu {

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

// No socket (or pipe) at the address, or one that nobody serves.
bool IsNoServerThere(int nConnectError) { return nConnectError == ENOENT || nConnectError == ECONNREFUSED; }

// The stream to the first address where a server answers; else the error of the
// last address tried.
int ConnectFirstServer(const std::string& strEndpointName, int nTimeoutMs, std::unique_ptr<IClientStream>& pStream)
{
    // Also the result when there is no address to try.
    int nError = ENOENT;
    for (const std::string& strAddress : ClientEndpointAddresses(strEndpointName)) {
        pStream = CreateClientStream();
        nError = pStream->Connect(strAddress, nTimeoutMs);
        // Success and errors such as a timeout both end the search; only an address without a
        // server leads on to the next.
        if (!IsNoServerThere(nError)) {
            break;
        }
    }
    return nError;
}

}  // namespace

int CIpcClient::CImpl::Open(const std::string& strEndpointName, int nTimeoutMs, MessageCallback onMessage,
                            CloseCallback onClose)
{
    // The stream stays set after the server ends the connection, so Close must come before another
    // Open.
    if (m_pStream) {
        return EISCONN;
    }
    std::unique_ptr<IClientStream> pNewStream;
    const int nError = ConnectFirstServer(strEndpointName, nTimeoutMs, pNewStream);
    if (nError != 0) {
        return nError;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bWelcome = m_bEnded = m_bClosing = m_bEstablished = m_bPaused = false;
        m_strWelcome.clear();
    }
    // Callbacks and stream are set before the thread starts, because the reader uses them without
    // a lock.
    m_onMessage = std::move(onMessage);
    m_onClose = std::move(onClose);
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_pStream = std::move(pNewStream);
    }
    const size_t nMaxPayload = ReadTransportSettings().nMaxPayload;
    m_reader = std::thread([this, nMaxPayload] { ReadLoop(nMaxPayload); });
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_bOpen = true;
    return 0;
}

int CIpcClient::CImpl::AwaitWelcome(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_stateChanged.wait_until(lock, deadline, [this] { return m_bWelcome || m_bEnded; });
    // An end that follows WELCOME before this thread wakes still fails the connect. m_bEstablished
    // is set on success alone, so a connection lost earlier is reported by the return value and
    // not by onClose.
    if (m_bWelcome && !m_bEnded) {
        m_bEstablished = true;
        return 0;
    }
    return m_bEnded ? ECONNRESET : ETIMEDOUT;
}

int CIpcClient::CImpl::AwaitList(std::chrono::steady_clock::time_point deadline, std::string& strText)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_stateChanged.wait_until(lock, deadline, [this] { return m_bListCame || m_bEnded; });
    // Unlike WELCOME, a list that arrived counts even if the connection has ended since.
    if (!m_bListCame) {
        return m_bEnded ? ECONNRESET : ETIMEDOUT;
    }
    m_bListCame = false;
    // The first byte is the status and the rest the text; OnFrame takes no empty LIST, so that
    // byte exists. On EACCES strText holds the server's reason.
    strText = m_strList.substr(1);
    return static_cast<uint8_t>(m_strList[0]) == IPC_LIST_OK ? 0 : EACCES;
}

int CIpcClient::CImpl::Send(uint8_t nType, const std::string& strPayload)
{
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, strPayload.size(), header);
    const SendSlice slices[2] = {{reinterpret_cast<const char*>(header), kFrameHeaderSize},
                                 {strPayload.data(), strPayload.size()}};
    // Held for the whole write, so that frames of different threads do not mix on the stream.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_pStream ? m_pStream->WriteAll(slices, 2) : ENOTCONN;
}

void CIpcClient::CImpl::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bClosing = true;
    }
    m_stateChanged.notify_all();
    // Not under m_sendMutex: a sender blocked on a full socket holds it, and the
    // shutdown is what releases that sender. Only Open and Close set m_pStream.
    if (m_pStream) {
        m_pStream->Shutdown();
    }
    if (m_reader.joinable()) {
        // Callbacks run on the reader thread, so none is still running once the join returns, and
        // the stream can be dropped.
        m_reader.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_pStream.reset();
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_bOpen = false;
}

void CIpcClient::CImpl::ReadLoop(size_t nMaxPayload)
{
    CFrameReader frameReader(nMaxPayload);
    std::vector<char> vecBuffer(kReadBufferSize);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_stateMutex);
            // m_bClosing is part of the condition so that Close can end a reader that is paused.
            m_stateChanged.wait(lock, [this] { return !m_bPaused || m_bClosing; });
            if (m_bClosing) {
                break;
            }
        }
        const size_t nRead = m_pStream->ReadSome(vecBuffer.data(), vecBuffer.size());
        if (nRead == 0 || frameReader.Feed(vecBuffer.data(), nRead, *this) != FrameStatus::Ok) {
            break;
        }
    }
    m_pStream->Shutdown();
    bool bNotify = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bEnded = true;
        // An end brought about by Close is not reported. The callback runs after the lock is
        // released and m_bEnded is set, so it may call IsConnected, which then returns false.
        bNotify = m_bEstablished && !m_bClosing;
    }
    m_stateChanged.notify_all();
    if (bNotify && m_onClose) {
        m_onClose();
    }
}

// Only WELCOME, MESSAGE and LIST come from a server; anything else ends the connection.
bool CIpcClient::CImpl::OnFrame(uint8_t nType, const char* pPayload, size_t nPayload)
{
    if (nType == IPC_FRAME_WELCOME) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_strWelcome.assign(pPayload, nPayload);
            m_bWelcome = true;
        }
        m_stateChanged.notify_all();
        return true;
    }
    if (nType == IPC_FRAME_LIST && nPayload > 0) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_strList.assign(pPayload, nPayload);
            m_bListCame = true;
        }
        m_stateChanged.notify_all();
        return true;
    }
    if (nType == IPC_FRAME_MESSAGE) {
        if (m_onMessage) {
            // Runs on the reader thread with no lock held; the next frame waits until it returns.
            m_onMessage(std::string(pPayload, nPayload));
        }
        return true;
    }
    return false;
}

CIpcClient::CIpcClient() : m_pImpl(std::make_unique<CImpl>()) {}

CIpcClient::~CIpcClient() { Close(); }

int CIpcClient::Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                        MessageCallback onMessage, CloseCallback onClose)
{
    // Taken before Open, so connecting uses up part of the wait: of 5000 ms, 2000 spent connecting
    // leave 3000 for WELCOME.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int nError = m_pImpl->Open(strEndpointName, nTimeoutMs, std::move(onMessage), std::move(onClose));
    if (nError != 0) {
        return nError;
    }
    nError = m_pImpl->Send(IPC_FRAME_HELLO, strClientName);
    if (nError == 0) {
        nError = m_pImpl->AwaitWelcome(deadline);
    }
    if (nError != 0) {
        // Drops the stream and joins the reader, so that a later Connect does not get EISCONN.
        m_pImpl->Close();
    }
    return nError;
}

std::string CIpcClient::Welcome() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
    return m_pImpl->m_strWelcome;
}

int CIpcClient::SendData(const std::string& strJson) { return m_pImpl->Send(IPC_FRAME_DATA, strJson); }

int CIpcClient::SendDataEx(const std::string& strFrame) { return m_pImpl->Send(IPC_FRAME_DATAEX, strFrame); }

int CIpcClient::SendRegister(const std::string& strJson) { return m_pImpl->Send(IPC_FRAME_REGISTER, strJson); }

int CIpcClient::Query(const std::string& strName, int nTimeoutMs, std::string& strText)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
        // Discards an answer left by an earlier query that timed out. It must come before the
        // send, or the new answer could be discarded instead.
        m_pImpl->m_bListCame = false;
    }
    const int nError = m_pImpl->Send(IPC_FRAME_QUERY, strName);
    return nError != 0 ? nError : m_pImpl->AwaitList(deadline, strText);
}

void CIpcClient::Close() { m_pImpl->Close(); }

bool CIpcClient::IsConnected() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
    return m_pImpl->m_bOpen && !m_pImpl->m_bEnded && !m_pImpl->m_bClosing;
}

}  // namespace ksu
