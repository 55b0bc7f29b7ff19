/*
 * Runs the client end of one connection: Connect opens the stream, sends HELLO and waits for
 * WELCOME. After that, bytes are read by an own thread in ReadLoop or by the caller through Pump
 * or Query. Both ways go through PumpOnce and the frame reader to OnFrame, which calls the
 * callbacks or stores an answer and wakes its waiter. m_sendMutex keeps written frames whole, and
 * m_stateMutex guards the state flags; where both are held, m_sendMutex is taken first.
 */
#include "ClientImpl.h"
#include "TransportSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ksu {

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;

// WELCOME is read whatever the local cap: its text is the hub's to choose.
constexpr size_t kWelcomeReadCap = 64 * 1024;

// Raw ticks of the steady clock, which LastReceived turns back into a time point.
int64_t NowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// No socket (or pipe) at the address, or one that nobody serves.
bool IsNoServerThere(int nConnectError) { return nConnectError == ENOENT || nConnectError == ECONNREFUSED; }

// The stream to the first address where a server answers; else the error of the
// last address tried.
int ConnectFirstServer(const std::string& strEndpointName, int nTimeoutMs, std::unique_ptr<IClientStream>& pStream)
{
    // The result when the endpoint name yields no address at all.
    int nError = ENOENT;
    for (const std::string& strAddress : ClientEndpointAddresses(strEndpointName)) {
        pStream = CreateClientStream();
        nError = pStream->Connect(strAddress, nTimeoutMs);
        // Success leaves the loop here, and so does an error such as ETIMEDOUT: only an address
        // without a server leads on to the next. Each address tried gets the full nTimeoutMs.
        if (!IsNoServerThere(nError)) {
            break;
        }
    }
    return nError;
}

}  // namespace

int CTransportClient::CImpl::Open(const std::string& strEndpointName, int nTimeoutMs, MessageCallback onMessage,
                                  CloseCallback onClose)
{
    if (m_pStream) {
        return EISCONN;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Open does not reset m_bAborted below, so an Abort is final: it also refuses each later
        // Open of this object.
        if (m_bAborted) {
            return ECANCELED;
        }
    }
    // Connecting into a local needs no lock during the wait, and a failure leaves m_pStream null,
    // so Open can be tried again.
    std::unique_ptr<IClientStream> pNewStream;
    const int nError = ConnectFirstServer(strEndpointName, nTimeoutMs, pNewStream);
    if (nError != 0) {
        return nError;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_bWelcome = m_bEnded = m_bClosing = m_bEstablished = m_bPaused = m_bWriteFailed = m_bHubAnswers = false;
        m_strWelcome.clear();
    }
    m_onMessage = std::move(onMessage);
    m_onClose = std::move(onClose);
    m_nMaxPayload = ReadTransportSettings().nMaxPayload;
    m_nLastReceived = NowTicks();
    // Until WELCOME is in, the reader accepts the larger of the two caps: with a local cap of 16
    // KB it still takes a WELCOME of 64 KB. TakeWelcome then sets the real cap.
    m_pFrameReader = std::make_unique<CFrameReader>(std::max<size_t>(m_nMaxPayload, kWelcomeReadCap));
    m_vecReadBuffer.resize(kReadBufferSize);
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_pStream = std::move(pNewStream);
    }
    if (m_bOwnReader) {
        try {
            // The reader uses the stream, the buffer, the frame reader and the callbacks without a
            // lock, so all of them are set before it starts.
            m_reader = std::thread([this] { ReadLoop(); });
        } catch (const std::system_error& error) {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            m_pStream.reset();
            // An error code of 0 would tell the caller that Open succeeded, hence EAGAIN in its
            // place. The stream is released first, or the next Open would answer EISCONN.
            return error.code().value() != 0 ? error.code().value() : EAGAIN;
        }
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Set last: Pump, PollDescriptor and Abort touch the stream only after seeing this flag under
    // the same lock.
    m_bOpen = true;
    return 0;
}

int CTransportClient::CImpl::Connect(const std::string& strEndpointName, const std::string& strClientName,
                                     int nTimeoutMs, MessageCallback onMessage, CloseCallback onClose)
{
    // Fixed before connecting, so the wait for WELCOME gets what is left: of 5000 ms, a connect
    // that took 2000 and an instant HELLO leave 3000. Writing HELLO itself is limited by the send
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int nError = Open(strEndpointName, nTimeoutMs, std::move(onMessage), std::move(onClose));
    if (nError != 0) {
        return nError;
    }
    nError = Send(IPC_FRAME_HELLO, strClientName);
    if (nError == 0) {
        nError = AwaitWelcome(deadline);
    }
    if (nError != 0) {
        // Joins the reader and releases the stream, so the caller may connect again. The close
        // callback stays silent, as the connection was never marked established.
        Close();
    }
    return nError;
}

// Without a reader thread the waiting caller reads (bRead) until done or the
// deadline; else the reader's frames wake it.
template <class Done>
void CTransportClient::CImpl::WaitReading(std::unique_lock<std::mutex>& lock,
                                          std::chrono::steady_clock::time_point deadline, bool bRead, Done done)
{
    while (bRead && !done()) {
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a poll of 0.
        const auto nLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (nLeft.count() <= 0) {
            break;
        }
        // PumpOnce leads to OnFrame, which locks m_stateMutex itself; holding it here would
        // deadlock.
        lock.unlock();
        if (!PumpOnce(static_cast<int>(nLeft.count()))) {
            MarkEnded();
        }
        lock.lock();
    }
    // After the reading loop this returns at once, since done() holds or the deadline has passed.
    // It really waits only when another thread reads.
    m_stateChanged.wait_until(lock, deadline, done);
}

int CTransportClient::CImpl::AwaitWelcome(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    const auto done = [this] { return m_bWelcome || m_bEnded || m_bAborted; };
    WaitReading(lock, deadline, !m_bOwnReader, done);
    if (m_bAborted) {
        return ECANCELED;
    }
    // A WELCOME followed by the end of the stream before this thread woke counts as a failure.
    // Setting m_bEstablished under the lock that MarkEnded takes decides who reports a later end:
    // this return value before it, the close callback after it.
    if (m_bWelcome && !m_bEnded) {
        m_bEstablished = true;
        return 0;
    }
    return m_bEnded ? ECONNRESET : ETIMEDOUT;
}

int CTransportClient::CImpl::AwaitList(std::chrono::steady_clock::time_point deadline, bool bRead, std::string& strText)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    const auto done = [this] { return m_bListCame || m_bEnded; };
    WaitReading(lock, deadline, bRead && !m_bOwnReader, done);
    // An answer that arrived counts even if the connection ended right after it.
    if (!m_bListCame) {
        return m_bEnded ? ECONNRESET : ETIMEDOUT;
    }
    m_bListCame = false;
    // The first byte is the status and the rest the text. OnFrame rejects an empty LIST frame, so
    // that byte exists. The text is handed over for a refusal too, along with EACCES.
    strText = m_strList.substr(1);
    return static_cast<uint8_t>(m_strList[0]) == IPC_LIST_OK ? 0 : EACCES;
}

// A frame cut short leaves the stream unusable, so only a timeout before the
// first byte keeps the connection.
int CTransportClient::CImpl::Send(uint8_t nType, const std::string& strPayload)
{
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, strPayload.size(), header);
    const SendSlice slices[2] = {{reinterpret_cast<const char*>(header), kFrameHeaderSize},
                                 {strPayload.data(), strPayload.size()}};
    // Held for the whole write, so frames of two threads cannot mix on the stream.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!m_pStream) {
        return ENOTCONN;
    }
    if (strPayload.size() > m_nMaxPayload) {
        return EMSGSIZE;
    }
    size_t nWritten = 0;
    const int nError = m_pStream->WriteAll(slices, 2, m_nSendTimeoutMs, nWritten);
    // A timeout with nWritten 0 just returns ETIMEDOUT and the caller may send again; a timeout
    // after 3 bytes, or any other error, ends the connection. The flag is set before the shutdown,
    // so a reader woken by it already finds EndedByWriteError true in its close callback.
    if (nError != 0 && (nError != ETIMEDOUT || nWritten > 0)) {
        {
            std::lock_guard<std::mutex> state(m_stateMutex);
            m_bWriteFailed = true;
        }
        m_pStream->Shutdown();
    }
    return nError;
}

void CTransportClient::CImpl::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Set before the shutdown, so that MarkEnded sees a wanted close and does not report it.
        // It also gets a paused reader out of its wait.
        m_bClosing = true;
    }
    m_stateChanged.notify_all();
    // Not under m_sendMutex: a sender blocked on a full socket holds it, and the
    // shutdown is what releases that sender. Only Open and Close set m_pStream.
    if (m_pStream) {
        m_pStream->Shutdown();
    }
    if (m_reader.joinable()) {
        // The reader uses the stream and the frame reader until it ends, so both are released only
        // after this. A callback running on the reader thread must not call Close, which would
        // join its own thread.
        m_reader.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Cleared before the stream is released: Abort and PollDescriptor check it under this lock
        // before they use the stream.
        m_bOpen = false;
    }
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_pStream.reset();
    m_pFrameReader.reset();
}

std::string CTransportClient::CImpl::Welcome()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_strWelcome;
}

bool CTransportClient::CImpl::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_bOpen && !m_bEnded && !m_bClosing;
}

void CTransportClient::CImpl::ReadLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_stateMutex);
            // A pause takes hold between reads; the frames of a chunk already read are still
            // delivered.
            m_stateChanged.wait(lock, [this] { return !m_bPaused || m_bClosing; });
            if (m_bClosing) {
                break;
            }
        }
        if (!PumpOnce(-1)) {
            break;
        }
    }
    // The close callback runs on the reader thread with no lock held. It is called from here
    // alone: without an own reader, the caller learns of the end from ECONNRESET.
    if (MarkEnded() && m_onClose) {
        m_onClose();
    }
}

bool CTransportClient::CImpl::PumpOnce(int nWaitMs)
{
    bool bTimedOut = false;
    const size_t nRead = m_pStream->ReadSome(m_vecReadBuffer.data(), m_vecReadBuffer.size(), nWaitMs, bTimedOut);
    // No bytes means either that the wait ran out, which keeps the connection (true), or that the
    // stream ended (false).
    if (nRead == 0) {
        return bTimedOut;
    }
    // One read may complete several frames or none; OnFrame is called from within Feed.
    return m_pFrameReader->Feed(m_vecReadBuffer.data(), nRead, *this) == FrameStatus::Ok;
}

bool CTransportClient::CImpl::MarkEnded()
{
    m_pStream->Shutdown();
    bool bNotify = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Worked out before m_bEnded is set, so only the first call for a connection can report
        // its end. An end during the handshake, a Close or an Abort is not reported.
        bNotify = !m_bEnded && m_bEstablished && !m_bClosing && !m_bAborted;
        m_bEnded = true;
    }
    m_stateChanged.notify_all();
    return bNotify;
}

// Only the server's frames come from a server; anything else ends the connection.
bool CTransportClient::CImpl::OnFrame(uint8_t nType, const char* pPayload, size_t nPayload)
{
    // Any frame counts as a sign of life, and for a PONG this is the whole effect.
    m_nLastReceived = NowTicks();
    switch (nType) {
    case IPC_FRAME_WELCOME: TakeWelcome(pPayload, nPayload); return true;
    case IPC_FRAME_MESSAGE:
        if (m_onMessage) {
            // No lock of this class is held here, so the callback may send.
            m_onMessage(std::string(pPayload, nPayload));
        }
        return true;
    case IPC_FRAME_PONG: return true;
    case IPC_FRAME_LIST:
        if (nPayload == 0) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_strList.assign(pPayload, nPayload);
            m_bListCame = true;
        }
        m_stateChanged.notify_all();
        return true;
    case IPC_FRAME_REGISTER_ANSWER:
        if (nPayload == 0) {
            return false;
        }
        if (m_onAnswer) {
            m_onAnswer(static_cast<uint8_t>(pPayload[0]));
        }
        return true;
    default: return false;
    }
}

// A hub's cap holds both ways from here on: what it may send and what it takes.
void CTransportClient::CImpl::TakeWelcome(const char* pPayload, size_t nPayload)
{
    WelcomeInfo info = ReadWelcome(pPayload, nPayload);
    // A value of 0 means the hub named no cap: the local one stays and HubAnswers is false. Any
    // other value replaces the local cap, bounded by kLargestPayload.
    if (info.nMaxPayload != 0) {
        m_nMaxPayload = std::min(info.nMaxPayload, kLargestPayload);
    }
    // Needed in both cases, as it ends the wider allowance made for WELCOME in Open.
    m_pFrameReader->SetMaxPayload(m_nMaxPayload);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_strWelcome = std::move(info.strVersion);
        m_bHubAnswers = info.nMaxPayload != 0;
        // Set together with the version under one lock, so a caller woken by it finds Welcome()
        // and HubAnswers() ready.
        m_bWelcome = true;
    }
    m_stateChanged.notify_all();
}

CTransportClient::CTransportClient() : m_pImpl(std::make_unique<CImpl>()) {}

CTransportClient::~CTransportClient() { Close(); }

int CTransportClient::Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                              MessageCallback onMessage, CloseCallback onClose)
{
    return m_pImpl->Connect(strEndpointName, strClientName, nTimeoutMs, std::move(onMessage), std::move(onClose));
}

// The reading side calls it without a lock, so it has to be set before Connect.
void CTransportClient::SetAnswerCallback(AnswerCallback onAnswer) { m_pImpl->m_onAnswer = std::move(onAnswer); }

void CTransportClient::SetSendTimeout(int nTimeoutMs) { m_pImpl->m_nSendTimeoutMs = nTimeoutMs; }

std::string CTransportClient::Welcome() const { return m_pImpl->Welcome(); }

bool CTransportClient::HubAnswers() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
    return m_pImpl->m_bHubAnswers;
}

size_t CTransportClient::MaxPayload() const { return m_pImpl->m_nMaxPayload; }

std::chrono::steady_clock::time_point CTransportClient::LastReceived() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_pImpl->m_nLastReceived.load()));
}

int CTransportClient::SendData(const std::string& strJson) { return m_pImpl->Send(IPC_FRAME_DATA, strJson); }

int CTransportClient::SendDataEx(const std::string& strFrame) { return m_pImpl->Send(IPC_FRAME_DATAEX, strFrame); }

int CTransportClient::SendRegister(const std::string& strJson) { return m_pImpl->Send(IPC_FRAME_REGISTER, strJson); }

int CTransportClient::SendPing() { return m_pImpl->Send(IPC_FRAME_PING, std::string()); }

// Open looks at this flag to decide whether to start a thread, so it must be set before Connect
// and left alone while connected.
void CTransportClient::SetReaderThread(bool bOwnThread) { m_pImpl->m_bOwnReader = bOwnThread; }

int CTransportClient::Pump(int nWaitMs)
{
    CImpl& impl = *m_pImpl;
    {
        std::lock_guard<std::mutex> lock(impl.m_stateMutex);
        // With an own reader thread a second reader would take bytes out of the middle of its
        // frames, so Pump refuses.
        if (!impl.m_bOpen || impl.m_bOwnReader) {
            return ENOTCONN;
        }
        if (impl.m_bEnded) {
            return ECONNRESET;
        }
    }
    // 0 also covers a wait that ran out with nothing read.
    if (impl.PumpOnce(nWaitMs)) {
        return 0;
    }
    impl.MarkEnded();
    return ECONNRESET;
}

int CTransportClient::PollDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
    return m_pImpl->m_bOpen ? m_pImpl->m_pStream->PollDescriptor() : -1;
}

// The shutdown wakes a Pump or a reader waiting for bytes; under m_stateMutex,
// so Close cannot release the stream meanwhile.
void CTransportClient::Abort()
{
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
        // Set before the shutdown, so that the end it causes is not reported through the close
        // callback.
        m_pImpl->m_bAborted = true;
        if (m_pImpl->m_bOpen) {
            m_pImpl->m_pStream->Shutdown();
        }
    }
    m_pImpl->m_stateChanged.notify_all();
}

bool CTransportClient::EndedByWriteError() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
    return m_pImpl->m_bWriteFailed;
}

int CTransportClient::Query(const std::string& strName, int nTimeoutMs, std::string& strText, bool bReadWhileWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_stateMutex);
        // Cleared before sending: done afterwards, it could wipe out an answer that came quickly.
        // Answers are matched by this flag alone and not by name, so one query at a time is the
        // rule.
        m_pImpl->m_bListCame = false;
    }
    const int nError = m_pImpl->Send(IPC_FRAME_QUERY, strName);
    // bReadWhileWaiting matters only without an own reader. If it is false then, another thread
    // has to call Pump, or the wait ends in ETIMEDOUT.
    return nError != 0 ? nError : m_pImpl->AwaitList(deadline, bReadWhileWaiting, strText);
}

void CTransportClient::Close() { m_pImpl->Close(); }

bool CTransportClient::IsConnected() const { return m_pImpl->IsConnected(); }

}  // namespace ksu
