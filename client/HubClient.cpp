/*
 * Keeps one client's link to the hub up and hands messages, registration answers and state changes
 * to its owner. CHubClient forwards to CImpl, which either runs a thread of its own (Connect) or
 * is driven by the caller's event loop (ConnectWithoutThread, then Process whenever Descriptor is
 * readable or TimeoutMs has passed). Both modes open connections through OpenConnection, which
 * replays the recorded registrations, and share KeepaliveStep. Senders work on a shared copy of
 * the current connection, so it can be replaced during a write. Where locks nest, m_lifeMutex
 * comes before m_regMutex and m_regMutex before m_mutex.
 */
#include "norvaIpc/IpcClient.h"

#include "ProcessId.h"
#include "RegistrationState.h"
#include "ksuIpc/TransportClient.h"
#include "norvaProtocol/Envelope.h"
#include "norvaProtocol/Wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace norva {

namespace {

using Clock = std::chrono::steady_clock;

// What Receive may find waiting, at most.
constexpr size_t kMaxReceivedMessages = 1024;
// Applies together with the count, whichever is reached first: 16 payloads of 1 MiB fill it
// although 1008 places are left.
constexpr size_t kMaxReceivedBytes = 16 * 1024 * 1024;
// Drops are logged at the 1st, 1001st, 2001st and so on, so a client that never calls Receive does
// not flood its log.
constexpr uint64_t kDropLogEvery = 1000;

// The client whose callback runs on this thread, if any.
thread_local const void* t_pCallbackOwner = nullptr;

// Marks this thread as running a callback of pOwner. The former owner is put back at the end, so a
// callback of one client that drives another client is still recognised once the inner callback
// returns.
class CCallbackScope {
public:
    explicit CCallbackScope(const void* pOwner) : m_pOuter(t_pCallbackOwner) { t_pCallbackOwner = pOwner; }
    ~CCallbackScope() { t_pCallbackOwner = m_pOuter; }
    CCallbackScope(const CCallbackScope&) = delete;
    CCallbackScope& operator=(const CCallbackScope&) = delete;

private:
    const void* m_pOuter;
};

// Any answer not named here counts as a refusal, so an unknown one cannot pass for success.
int AnswerToError(uint8_t nAnswer)
{
    switch (nAnswer) {
    case ksu::IPC_REGISTER_ACCEPTED: return 0;
    case ksu::IPC_REGISTER_MALFORMED: return EINVAL;
    case ksu::IPC_REGISTER_OVER_LIMIT: return E2BIG;
    default: return EACCES;
    }
}

const char* ReasonText(ClientReason eReason)
{
    switch (eReason) {
    case ClientReason::None: return "none";
    case ClientReason::HubGone: return "the hub closed the connection";
    case ClientReason::WriteError: return "a write failed";
    case ClientReason::KeepaliveTimeout: return "the hub did not answer a ping in time";
    case ClientReason::RegistrationRefused: return "the hub refused a registration";
    }
    return "unknown";
}

// An exception without a code still yields an error rather than 0.
int ThreadError(const std::system_error& error) { return error.code().value() != 0 ? error.code().value() : EAGAIN; }

}  // namespace

// The connection of the moment is a transport client; a supervisor thread
// keeps it alive with pings and replaces it when it ends. m_callbackMutex lets
// one callback run at a time; m_mutex is never held while a callback runs or a
// connection is closed; m_regMutex lets one registration (or the replay of a
// new connection) run at a time, without holding up sends.
class CHubClient::CImpl {
public:
    CImpl(std::string strName, MessageCallback onMessage, StateCallback onState)
        : m_strName(std::move(strName)), m_onMessage(std::move(onMessage)), m_onState(std::move(onState)),
          m_nProcessId(CurrentProcessId())
    {}
    ~CImpl() { Close(); }

    int SetOptions(const ClientOptions& options);
    ClientOptions Options();
    int SetLogCallback(LogCallback onLog);
    int Connect(int nTimeoutMs);
    int ConnectWithoutThread(int nTimeoutMs);
    int Descriptor();
    int TimeoutMs();
    int Process();
    int Register(const RegisterOp& op);
    int Receive(std::string& strPayload, int nTimeoutMs);
    int List(const std::string& strName, int nTimeoutMs, std::string& strText);
    int Send(const std::function<int(ksu::CTransportClient&)>& send);
    int Close();
    bool IsConnected();
    // True only on the thread that is inside the callback; other threads may call in as usual
    // meanwhile.
    bool InCallback() const { return t_pCallbackOwner == this; }
    // The id is taken at construction, so after a fork the child's copy sees a different one.
    bool InForeignProcess() const { return CurrentProcessId() != m_nProcessId; }
    // From a callback of this client: the rest of the closing on a thread of its own.
    static void DestroyLater(std::unique_ptr<CImpl> pImpl);

private:
    // Connects, pings a hub that answers, publishes the connection and registers
    // the net state again; eReplay tells whether the hub refused part of it.
    int OpenConnection(ClientReason& eReplay);
    // Sends the net state's requests one by one and awaits each answer. It leaves the net state as
    // it is, even where the hub refuses a request.
    ClientReason Replay(ksu::CTransportClient& conn);
    // Writes the request and waits for its answer where there is one; bKeep: it
    // belongs to the net state.
    int SendRequest(ksu::CTransportClient& conn, const std::string& strRequest, bool bWait, bool& bKeep);
    // nIndex is the request's place among those sent on this connection, from 0. Returns 0 with
    // nAnswer set, ETIMEDOUT, or ENOTCONN when the connection ended, was replaced or is closing.
    int AwaitAnswer(ksu::CTransportClient* pConn, uint64_t nIndex, uint8_t& nAnswer);
    // The client's one thread: reads, keeps the connection alive, reconnects.
    void Run(ClientReason eFirst);
    // Reads until the connection ends (why) or Close comes (None).
    ClientReason Serve();
    // Pings when due: how long the next read may wait (below 0: no bound); false,
    // with the reason, when the hub answered too late.
    bool KeepaliveStep(ksu::CTransportClient& conn, int& nWaitMs, ClientReason& eLost);
    // Until the keepalive's next step: -1 none, 0 due.
    int KeepaliveWaitMs(const ksu::CTransportClient& conn) const;
    // The loop mode's steps in Process.
    void ProcessConnection(const std::shared_ptr<ksu::CTransportClient>& pConn);
    void ProcessReconnection();
    void ConnectionLost(ClientReason eLost);
    // The connection ended under a read: senders and waiters learn of it.
    void MarkEnded();
    // False when Close came first.
    bool Reconnect(ClientReason& eReplay);
    void DropConnection();
    void DeliverMessage(const std::string& strPayload);
    // Without a message callback: kept for Receive, within the bounds.
    void KeepReceived(const std::string& strPayload);
    // Answers carry no id here, so they are matched to requests by their order alone.
    void OnAnswer(const ksu::CTransportClient* pConn, uint8_t nAnswer);
    void ReportState(ClientState eState, ClientReason eReason);
    void Log(int nLevel, const std::string& strText);
    template <class Fn>
    void RunCallback(const Fn& fn);
    // The connection to write on, or null when there is none, its stream has ended or Close is
    // under way.
    std::shared_ptr<ksu::CTransportClient> Current();

    const std::string m_strName;
    const MessageCallback m_onMessage;
    const StateCallback m_onState;
    const uint64_t m_nProcessId;
    ClientOptions m_options;  // set before Connect only
    LogCallback m_onLog;      // the same
    // Set by DestroyLater: the owner is gone, so no further callback may start.
    std::atomic<bool> m_bDiscarded{false};

    std::mutex m_lifeMutex;  // one Connect or Close at a time
    int m_nTimeoutMs = 0;
    std::thread m_thread;
    // The loop mode's, under m_lifeMutex: connected without a thread, a state
    // to report, when to try to reconnect (while m_bRetry), the pause after that.
    bool m_bLoop = false;
    bool m_bStatePending = false;
    ClientReason m_eStatePending = ClientReason::None;
    bool m_bRetry = false;
    Clock::time_point m_retryAt;
    std::chrono::milliseconds m_retryPause{0};
    // Atomic because any thread may compare itself with it, to learn whether it must read for
    // itself or wait for the reader.
    std::atomic<std::thread::id> m_pumpThread;  // the one that reads: Connect's, then m_thread
    Clock::time_point m_pingSentAt;             // its own: of the ping not answered yet, if after the last frame

    std::mutex m_callbackMutex;

    std::mutex m_regMutex;
    // What the hub has been asked to hold for this client. It outlives each connection, and Close
    // too, so a later Connect registers the same again.
    CRegistrationState m_registration;  // guarded by m_regMutex

    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_changed;
    std::shared_ptr<ksu::CTransportClient> m_pConn;        // senders hold a copy while they write
    std::shared_ptr<ksu::CTransportClient> m_pConnecting;  // a Connect that Close may cut short
    // The connection stays in m_pConn after its end, so that the reason can still be asked of it,
    // until DropConnection takes it out.
    bool m_bEnded = false;                                 // m_pConn's stream has ended
    // Set by Close before it waits for m_lifeMutex and cleared at its end, so the client can
    // connect again.
    bool m_bClosing = false;
    // Run has finished but the thread is not joined yet; Connect may then join it and start over.
    bool m_bThreadDone = false;
    bool m_bActive = false;                   // between a successful connect and Close
    std::deque<std::string> m_dequeReceived;  // for Receive
    size_t m_nReceivedBytes = 0;
    uint64_t m_nReceivedDropped = 0;
    uint64_t m_nRequestsSent = 0;       // on m_pConn, each to be answered in turn
    std::deque<uint8_t> m_dequeAnswer;  // the answers from the m_nAnswerBase-th on
    // With a base of 3 and two answers queued, the queue holds the answers to requests 3 and 4.
    uint64_t m_nAnswerBase = 0;
};

int CHubClient::CImpl::SetOptions(const ClientOptions& options)
{
    // Tested before the lock: Process runs callbacks with m_lifeMutex held, and Close joins the
    // reader under it, so a callback that waited for the mutex would never return.
    if (InCallback()) {
        return EDEADLK;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    // The thread reads the options without a lock, so they may not change while it exists. A
    // thread that has finished still counts until Connect or Close joins it.
    if (m_thread.joinable() || m_bLoop) {
        return EISCONN;
    }
    // Both reconnect loops need a first pause of at least 1 ms and an upper limit not below it.
    // The other options are not checked: a send timeout of 0 or less lifts the bound in
    // AwaitAnswer, and a keepalive value of 0 or less turns pings off.
    if (options.nReconnectFirstMs < 1 || options.nReconnectLongestMs < options.nReconnectFirstMs) {
        return EINVAL;
    }
    m_options = options;
    return 0;
}

ClientOptions CHubClient::CImpl::Options()
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    return m_options;
}

int CHubClient::CImpl::SetLogCallback(LogCallback onLog)
{
    if (InCallback()) {
        return EDEADLK;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (m_thread.joinable() || m_bLoop) {
        return EISCONN;
    }
    m_onLog = std::move(onLog);
    return 0;
}

int CHubClient::CImpl::Connect(int nTimeoutMs)
{
    if (InCallback()) {
        return EDEADLK;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (m_bLoop) {
        return EISCONN;
    }
    // The thread ends by itself when the connection is lost and reconnecting is off. Such a thread
    // is joined and replaced; a running one means the client is still in use.
    if (m_thread.joinable()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_bThreadDone) {
            return EISCONN;
        }
        // DropConnection locks m_mutex itself, so it must be free by then.
        lock.unlock();
        m_thread.join();
        DropConnection();
    }
    m_nTimeoutMs = nTimeoutMs;
    // Until the thread starts, the caller is the one that reads: AwaitAnswer must pump the
    // connection here during the replay, as nobody else would.
    m_pumpThread = std::this_thread::get_id();
    ClientReason eReplay = ClientReason::None;
    const int nError = OpenConnection(eReplay);
    if (nError != 0) {
        return nError;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the thread starts; done afterwards, it could wipe out the mark of a
        // thread that had already finished.
        m_bThreadDone = false;
    }
    try {
        m_thread = std::thread([this, eReplay] { Run(eReplay); });
        m_pumpThread = m_thread.get_id();
    } catch (const std::system_error& error) {
        // Without a thread nothing would read the new connection, so it is closed again.
        DropConnection();
        return ThreadError(error);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bActive = true;
    return 0;
}

int CHubClient::CImpl::ConnectWithoutThread(int nTimeoutMs)
{
    if (InCallback()) {
        return EDEADLK;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (m_thread.joinable() || m_bLoop) {
        return EISCONN;
    }
    m_nTimeoutMs = nTimeoutMs;
    m_pumpThread = std::this_thread::get_id();
    ClientReason eReplay = ClientReason::None;
    const int nError = OpenConnection(eReplay);
    if (nError != 0) {
        return nError;
    }
    // An event loop needs something to poll; a connection that offers no descriptor cannot be used
    // in this mode.
    if (Descriptor() < 0) {
        DropConnection();
        return ENOTSUP;
    }
    m_bLoop = true;
    // The Connected report is left to the first Process call. Until then TimeoutMs returns 0, so
    // the loop makes that call at once.
    m_bStatePending = true;
    m_eStatePending = eReplay;
    m_bRetry = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bActive = true;
    return 0;
}

int CHubClient::CImpl::Descriptor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reconnection brings a new connection, so the loop has to ask for the descriptor again
    // after Process rather than keep an old one.
    return m_pConn && !m_bEnded ? m_pConn->PollDescriptor() : -1;
}

int CHubClient::CImpl::TimeoutMs()
{
    if (InCallback()) {
        // Process holds m_lifeMutex while it runs a callback, so waiting for it here would block
        // for good.
        return 0;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (!m_bLoop) {
        return -1;
    }
    if (m_bStatePending) {
        return 0;
    }
    if (m_bRetry) {
        // Rounded up: with 0.4 ms left the answer is 1, not 0, which would make the loop spin
        // until the moment comes. A moment already past gives 0.
        return static_cast<int>(
            std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(m_retryAt - Clock::now()).count()));
    }
    const std::shared_ptr<ksu::CTransportClient> pConn = Current();
    // No usable connection here means its end has not been handled yet, so Process is due at once.
    return pConn ? KeepaliveWaitMs(*pConn) : 0;
}

int CHubClient::CImpl::Process()
{
    if (InCallback()) {
        return EDEADLK;
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (!m_bLoop) {
        // EINVAL tells that a thread does this work; ENOTCONN that the client is not connected in
        // either mode.
        return m_thread.joinable() ? EINVAL : ENOTCONN;
    }
    // Whichever thread calls Process is the reader from now on, so a Register or Receive on it
    // pumps the connection itself.
    m_pumpThread = std::this_thread::get_id();
    if (m_bStatePending) {
        // Cleared before the callback runs, so the state is reported once.
        m_bStatePending = false;
        ReportState(ClientState::Connected, m_eStatePending);
    }
    std::shared_ptr<ksu::CTransportClient> pConn;
    {
        // Takes m_pConn directly, since Current hides a connection that has ended, and that one
        // must still be dropped and reported below.
        std::lock_guard<std::mutex> lock(m_mutex);
        pConn = m_pConn;
    }
    if (pConn) {
        ProcessConnection(pConn);
    } else if (m_bRetry && Clock::now() >= m_retryAt) {
        ProcessReconnection();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // 0 also covers a lost connection that will be retried; ENOTCONN tells the loop that there is
    // nothing left to drive.
    return m_pConn || m_bRetry ? 0 : ENOTCONN;
}

// m_lifeMutex held.
void CHubClient::CImpl::ProcessConnection(const std::shared_ptr<ksu::CTransportClient>& pConn)
{
    // A wait of 0 takes what has arrived and returns, so the caller's event loop is not held up.
    if (pConn->Pump(0) != 0) {
        MarkEnded();
    }
    int nWaitMs = -1;
    ClientReason eLost = ClientReason::None;
    if (!KeepaliveStep(*pConn, nWaitMs, eLost)) {
        ConnectionLost(eLost);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested rather than the result of Pump alone, because a Receive or Register
    // between two Process calls may have met the end of the stream first.
    if (m_bEnded) {
        eLost = pConn->EndedByWriteError() ? ClientReason::WriteError : ClientReason::HubGone;
        // ConnectionLost locks m_mutex again through DropConnection.
        lock.unlock();
        ConnectionLost(eLost);
    }
}

// m_lifeMutex held.
void CHubClient::CImpl::ConnectionLost(ClientReason eLost)
{
    // Dropped before the report, so a state callback that asks IsConnected gets false.
    DropConnection();
    Log(kClientLogWarning, std::string("connection to the hub lost: ") + ReasonText(eLost));
    m_bRetry = m_options.bReconnect;
    // The first attempt is due at once; pauses grow only after failures.
    m_retryAt = Clock::now();
    m_retryPause = std::chrono::milliseconds(0);
    if (!m_bRetry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no reconnection to come, Receive must return ENOTCONN instead of waiting for
        // messages.
        m_bActive = false;
    }
    ReportState(ClientState::Disconnected, eLost);
}

// m_lifeMutex held.
void CHubClient::CImpl::ProcessReconnection()
{
    ClientReason eReplay = ClientReason::None;
    if (OpenConnection(eReplay) == 0) {
        m_bRetry = false;
        Log(kClientLogInfo, "connected to the hub again");
        ReportState(ClientState::Connected, eReplay);
        return;
    }
    // Doubles the pause between the two limits. With 100 and 1000 ms, failures in a row give 100,
    // 200, 400, 800, 1000 and then 1000 again.
    m_retryPause = std::min(std::max(m_retryPause * 2, std::chrono::milliseconds(m_options.nReconnectFirstMs)),
                            std::chrono::milliseconds(m_options.nReconnectLongestMs));
    m_retryAt = Clock::now() + m_retryPause;
}

// On the thread that reads: Connect's caller, or m_thread.
int CHubClient::CImpl::OpenConnection(ClientReason& eReplay)
{
    auto pConn = std::make_shared<ksu::CTransportClient>();
    // Reading is done here through Pump, by whichever thread is the reader, so the transport must
    // not start a reader of its own.
    pConn->SetReaderThread(false);
    pConn->SetSendTimeout(m_options.nSendTimeoutMs);
    // Captures a raw pointer: a shared one, kept in the connection's own callback, would keep the
    // connection alive forever.
    pConn->SetAnswerCallback([this, pRaw = pConn.get()](uint8_t nAnswer) { OnAnswer(pRaw, nAnswer); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The test and the publishing share one lock, so a Close that runs meanwhile either is
        // noticed here or finds m_pConnecting and aborts it.
        if (m_bClosing) {
            return ECANCELED;
        }
        m_pConnecting = pConn;
    }
    const int nError = pConn->Connect(ksu::kIpcEndpointName, m_strName, m_nTimeoutMs,
                                      [this](const std::string& strPayload) { DeliverMessage(strPayload); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Done after a failure as well, so Close does not abort an attempt that is already over.
        m_pConnecting.reset();
    }
    if (nError != 0) {
        return nError;
    }
    // Before any registration: the ping tells the hub to answer them. A failed
    // write ends the stream, and the supervisor starts over.
    if (pConn->HubAnswers()) {
        pConn->SendPing();
    }
    // A registration made meanwhile waits for m_regMutex, then goes out on the
    // new connection; one made before is in the net state replayed here.
    std::lock_guard<std::mutex> registrations(m_regMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pConn = pConn;
        // Positions count per connection, so the numbering restarts; an answer left from the old
        // connection would shift all that follow.
        m_nRequestsSent = 0;
        m_dequeAnswer.clear();
        m_nAnswerBase = 0;
    }
    // The default time lies before any received frame, so a ping of the former connection does not
    // count as unanswered.
    m_pingSentAt = Clock::time_point();
    // A refusal during the replay does not undo the connection; it is passed on as the reason that
    // goes with the Connected state.
    eReplay = Replay(*pConn);
    return 0;
}

// m_regMutex held.
ClientReason CHubClient::CImpl::Replay(ksu::CTransportClient& conn)
{
    ClientReason eReason = ClientReason::None;
    for (const std::string& strRequest : m_registration.ReplayRequests()) {
        bool bKeep = true;
        const int nError = SendRequest(conn, strRequest, true, bKeep);
        // The connection is gone; the requests not sent stay in the net state for the next one.
        if (nError == ENOTCONN) {
            break;
        }
        // A timeout while waiting for an answer leaves bKeep true and is not reported as a
        // refusal.
        if (nError != 0 && !bKeep) {
            eReason = ClientReason::RegistrationRefused;
        }
    }
    return eReason;
}

// m_regMutex held. Written but not known to be refused, a request stays in the
// net state; refused, or never written, it does not.
int CHubClient::CImpl::SendRequest(ksu::CTransportClient& conn, const std::string& strRequest, bool bWait, bool& bKeep)
{
    const int nError = conn.SendRegister(strRequest);
    bKeep = false;
    // In both cases the request was not written and the stream is intact: it was too long, or the
    // send timed out without breaking the connection.
    if (nError == EMSGSIZE || (nError == ETIMEDOUT && !conn.EndedByWriteError())) {
        return nError;
    }
    bKeep = true;
    // The write broke the connection, and the hub may or may not have the request. It is kept, so
    // the replay on the next connection settles it.
    if (nError != 0) {
        return ENOTCONN;
    }
    // This hub sends no answers, so a completed write is all that can be known.
    if (!conn.HubAnswers()) {
        return 0;
    }
    uint64_t nIndex = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_regMutex keeps writes and numbering in the same order. An answer that arrives before
        // this line is matched all the same, as it is queued by position.
        nIndex = m_nRequestsSent++;
    }
    // The answer still arrives later and takes its place in the queue; AwaitAnswer discards it
    // when it looks for a later one.
    if (!bWait) {
        return 0;
    }
    uint8_t nAnswer = ksu::IPC_REGISTER_ACCEPTED;
    const int nWaited = AwaitAnswer(&conn, nIndex, nAnswer);
    if (nWaited != 0) {
        return nWaited;
    }
    bKeep = nAnswer == ksu::IPC_REGISTER_ACCEPTED;
    return AnswerToError(nAnswer);
}

// The thread that reads reads on while it waits; any other waits for it.
int CHubClient::CImpl::AwaitAnswer(ksu::CTransportClient* pConn, uint64_t nIndex, uint8_t& nAnswer)
{
    const bool bPump = std::this_thread::get_id() == m_pumpThread.load();
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.nSendTimeoutMs);
    const bool bBounded = m_options.nSendTimeoutMs > 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [&] {
        // With a base of 3 and two answers queued, index 4 is ready since 3 + 2 > 4, while index 5
        // has to wait.
        return m_nAnswerBase + m_dequeAnswer.size() > nIndex || m_pConn.get() != pConn || m_bEnded || m_bClosing;
    };
    while (!ready()) {
        const auto nLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (bBounded && nLeft <= 0) {
            break;
        }
        if (!bPump) {
            if (bBounded) {
                m_changed.wait_until(lock, deadline);
            } else {
                m_changed.wait(lock);
            }
            continue;
        }
        // Pump calls OnAnswer and DeliverMessage, which lock m_mutex themselves.
        lock.unlock();
        const int nPumped = pConn->Pump(bBounded ? static_cast<int>(nLeft) : -1);
        if (nPumped != 0) {
            MarkEnded();
        }
        lock.lock();
    }
    // An answer that has arrived counts even if the stream ended right after it. Without one,
    // ETIMEDOUT is returned only while the connection is still usable.
    if (m_pConn.get() != pConn || m_nAnswerBase + m_dequeAnswer.size() <= nIndex) {
        return m_pConn.get() == pConn && !m_bEnded && !m_bClosing ? ETIMEDOUT : ENOTCONN;
    }
    // Skips answers that nobody took, such as those to requests made in a callback or given up
    // after a timeout. With a base of 3 and index 5, answers 3 and 4 go and the base ends at 6.
    // m_regMutex allows one waiter at a time, so no other thread loses its answer.
    while (m_nAnswerBase < nIndex) {
        m_dequeAnswer.pop_front();
        ++m_nAnswerBase;
    }
    nAnswer = m_dequeAnswer.front();
    m_dequeAnswer.pop_front();
    ++m_nAnswerBase;
    return 0;
}

// On the thread that reads.
void CHubClient::CImpl::OnAnswer(const ksu::CTransportClient* pConn, uint8_t nAnswer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A late answer from a replaced connection would shift the positions on the new one.
        if (m_pConn.get() != pConn) {
            return;
        }
        m_dequeAnswer.push_back(nAnswer);
    }
    m_changed.notify_all();
    // Logged here because a request sent from a callback has no one waiting for its result.
    if (nAnswer != ksu::IPC_REGISTER_ACCEPTED) {
        Log(kClientLogWarning, "the hub refused a registration: error " + std::to_string(AnswerToError(nAnswer)));
    }
}

void CHubClient::CImpl::Run(ClientReason eFirst)
{
    ReportState(ClientState::Connected, eFirst);
    for (;;) {
        const ClientReason eLost = Serve();
        if (eLost == ClientReason::None) {
            break;
        }
        // As in ConnectionLost, the connection is out of reach before the callback hears of the
        // loss.
        DropConnection();
        Log(kClientLogWarning, std::string("connection to the hub lost: ") + ReasonText(eLost));
        ReportState(ClientState::Disconnected, eLost);
        ClientReason eReplay = ClientReason::None;
        if (!m_options.bReconnect || !Reconnect(eReplay)) {
            break;
        }
        Log(kClientLogInfo, "connected to the hub again");
        ReportState(ClientState::Connected, eReplay);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From now on Connect may join this thread, and a waiting Receive, woken below, gives up
        // with ENOTCONN.
        m_bThreadDone = true;
        m_bActive = false;
    }
    m_changed.notify_all();
}

ClientReason CHubClient::CImpl::Serve()
{
    std::shared_ptr<ksu::CTransportClient> pConn;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Tested before m_bEnded: Close aborts the connection, and the end this causes must
            // not be reported as a loss.
            if (m_bClosing) {
                return ClientReason::None;
            }
            if (m_bEnded) {
                return m_pConn && m_pConn->EndedByWriteError() ? ClientReason::WriteError : ClientReason::HubGone;
            }
            pConn = m_pConn;
        }
        int nWaitMs = -1;
        ClientReason eLost = ClientReason::None;
        if (!KeepaliveStep(*pConn, nWaitMs, eLost)) {
            return eLost;
        }
        // Waits no longer than the keepalive allows. Close cuts a longer wait short with Abort.
        if (pConn->Pump(nWaitMs) != 0) {
            MarkEnded();
        }
    }
}

int CHubClient::CImpl::KeepaliveWaitMs(const ksu::CTransportClient& conn) const
{
    // Without a hub that answers, silence proves nothing, so no ping is timed; -1 lets the read
    // wait without a limit.
    if (m_options.nKeepaliveIntervalMs <= 0 || m_options.nKeepaliveTimeoutMs <= 0 || !conn.HubAnswers()) {
        return -1;
    }
    const Clock::time_point lastReceived = conn.LastReceived();
    // With an interval of 5000 and a timeout of 2000, a last frame at 10000 makes the ping due at
    // 15000. If it goes out then and nothing arrives, time is up at 17000; any later frame, not
    // just the reply, moves the next ping to 5000 after it.
    const Clock::time_point next = m_pingSentAt > lastReceived
                                       ? m_pingSentAt + std::chrono::milliseconds(m_options.nKeepaliveTimeoutMs)
                                       : lastReceived + std::chrono::milliseconds(m_options.nKeepaliveIntervalMs);
    return static_cast<int>(
        std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
}

bool CHubClient::CImpl::KeepaliveStep(ksu::CTransportClient& conn, int& nWaitMs, ClientReason& eLost)
{
    nWaitMs = KeepaliveWaitMs(conn);
    if (nWaitMs != 0) {
        return true;
    }
    // The wait is over and the last ping is newer than the last frame, so the hub has been silent
    // for the whole timeout.
    if (m_pingSentAt > conn.LastReceived()) {
        eLost = ClientReason::KeepaliveTimeout;
        return false;
    }
    // Taken before the write, so a quick reply has a later time and clears the ping.
    m_pingSentAt = Clock::now();
    conn.SendPing();  // a failed write ends the connection; one not sent times out
    nWaitMs = m_options.nKeepaliveTimeoutMs;
    return true;
}

void CHubClient::CImpl::MarkEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    // Wakes AwaitAnswer, which gives up on an ended stream.
    m_changed.notify_all();
}

bool CHubClient::CImpl::Reconnect(ClientReason& eReplay)
{
    const std::chrono::milliseconds first(m_options.nReconnectFirstMs);
    const std::chrono::milliseconds longest(m_options.nReconnectLongestMs);
    std::chrono::milliseconds pause(0);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The wait doubles as the pause and ends early when Close sets the flag. The first
            // pause is 0, so the first attempt follows at once.
            if (m_changed.wait_for(lock, pause, [this] { return m_bClosing; })) {
                return false;
            }
        }
        if (OpenConnection(eReplay) == 0) {
            return true;
        }
        // The same growth as in ProcessReconnection: the first pause, then doubled up to the
        // longest.
        pause = std::min(std::max(pause * 2, first), longest);
    }
}

void CHubClient::CImpl::DropConnection()
{
    std::shared_ptr<ksu::CTransportClient> pConn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock but closed outside it, so other threads are not held up. The
        // flag is reset with it, since it describes the connection that is leaving.
        pConn = std::move(m_pConn);
        m_bEnded = false;
    }
    // A thread in AwaitAnswer sees that m_pConn is no longer its own and returns ENOTCONN.
    m_changed.notify_all();
    if (pConn) {
        pConn->Close();
    }
}

template <class Fn>
void CHubClient::CImpl::RunCallback(const Fn& fn)
{
    // Tested before the lock, so a reader whose owner is gone does not queue up for a callback.
    if (m_bDiscarded) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    const CCallbackScope scope(this);
    // An exception that left the reader's thread would end the process; it is logged, and reading
    // goes on.
    try {
        fn();
    } catch (const std::exception& error) {
        Log(kClientLogError, std::string("a callback threw: ") + error.what());
    } catch (...) {
        Log(kClientLogError, "a callback threw");
    }
}

void CHubClient::CImpl::DeliverMessage(const std::string& strPayload)
{
    if (m_onMessage) {
        RunCallback([&] { m_onMessage(strPayload); });
    } else {
        KeepReceived(strPayload);
    }
}

void CHubClient::CImpl::KeepReceived(const std::string& strPayload)
{
    uint64_t nDropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The new message is the one dropped; those already waiting stay. The kept bytes never
        // exceed the limit, so the subtraction cannot wrap, however large the payload.
        if (m_dequeReceived.size() < kMaxReceivedMessages &&
            strPayload.size() <= kMaxReceivedBytes - m_nReceivedBytes) {
            m_dequeReceived.push_back(strPayload);
            m_nReceivedBytes += strPayload.size();
        } else {
            nDropped = ++m_nReceivedDropped;
        }
    }
    if (nDropped == 0) {
        m_changed.notify_all();
    } else if (nDropped % kDropLogEvery == 1) {
        Log(kClientLogWarning,
            "a received message was dropped: nothing takes them (" + std::to_string(nDropped) + " dropped)");
    }
}

int CHubClient::CImpl::Receive(std::string& strPayload, int nTimeoutMs)
{
    // With a message callback nothing is put in the queue, so waiting here would be pointless.
    if (m_onMessage) {
        return EINVAL;
    }
    if (InCallback()) {
        return EDEADLK;
    }
    const bool bPump = std::this_thread::get_id() == m_pumpThread.load();
    // A negative timeout means no limit; it is raised to 0 only to give the unused deadline a
    // sound value.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 0));
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Looked at first, so messages that arrived before the connection ended can still be taken
        // after Close.
        if (!m_dequeReceived.empty()) {
            strPayload = std::move(m_dequeReceived.front());
            m_dequeReceived.pop_front();
            m_nReceivedBytes -= strPayload.size();
            return 0;
        }
        if (!m_bActive || m_bClosing) {
            return ENOTCONN;
        }
        const auto nLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With a timeout of 0 only the queue is looked at; nothing is read from the connection.
        if (nTimeoutMs >= 0 && nLeft <= 0) {
            return ETIMEDOUT;
        }
        const std::shared_ptr<ksu::CTransportClient> pConn = m_bEnded ? nullptr : m_pConn;
        if (bPump && pConn) {
            // Released because the pumped messages come back through KeepReceived, which takes the
            // same lock.
            lock.unlock();
            if (pConn->Pump(nTimeoutMs >= 0 ? static_cast<int>(nLeft) : -1) != 0) {
                MarkEnded();
            }
            lock.lock();
        } else if (nTimeoutMs >= 0) {
            m_changed.wait_until(lock, deadline);
        } else {
            m_changed.wait(lock);
        }
    }
}

void CHubClient::CImpl::ReportState(ClientState eState, ClientReason eReason)
{
    if (m_onState) {
        RunCallback([&] { m_onState(eState, eReason); });
    }
}

void CHubClient::CImpl::Log(int nLevel, const std::string& strText)
{
    // The hook is fixed before connecting, so it is read without a lock.
    if (!m_onLog) {
        return;
    }
    try {
        m_onLog(nLevel, strText);
    } catch (...) {
        // The hook's own failure has nowhere left to go.
    }
}

std::shared_ptr<ksu::CTransportClient> CHubClient::CImpl::Current()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bEnded || m_bClosing ? nullptr : m_pConn;
}

// From a callback the answer cannot be awaited: the reader that would take it,
// or the one callback allowed at a time, is the caller's.
int CHubClient::CImpl::Register(const RegisterOp& op)
{
    const std::string strRequest =
        ksu::CTransportClient::BuildRegisterRequest(op.bBlack, op.bReg, op.vecClient, op.vecType, op.nQps);
    // Held over both the send and Apply, so the net state records operations in the order they
    // were sent and no replay comes between the two.
    std::lock_guard<std::mutex> registrations(m_regMutex);
    const std::shared_ptr<ksu::CTransportClient> pConn = Current();
    // Without a connection the call returns ENOTCONN, yet bKeep stays true: the operation is
    // recorded and goes out with the next connection's replay.
    int nError = ENOTCONN;
    bool bKeep = true;
    if (pConn) {
        nError = SendRequest(*pConn, strRequest, !InCallback(), bKeep);
    }
    if (bKeep) {
        m_registration.Apply(op);
    }
    return nError;
}

// The thread that reads reads on while it waits, as Receive does.
int CHubClient::CImpl::List(const std::string& strName, int nTimeoutMs, std::string& strText)
{
    if (InCallback()) {
        return EDEADLK;
    }
    // Tells the query whether this thread must read the reply itself or the reader will bring it.
    const bool bPump = std::this_thread::get_id() == m_pumpThread.load();
    return Send([&](ksu::CTransportClient& conn) { return conn.Query(strName, nTimeoutMs, strText, bPump); });
}

int CHubClient::CImpl::Send(const std::function<int(ksu::CTransportClient&)>& send)
{
    // The copy keeps the connection object alive during the write even if it is dropped meanwhile,
    // and the write runs without m_mutex.
    const std::shared_ptr<ksu::CTransportClient> pConn = Current();
    return pConn ? send(*pConn) : ENOTCONN;
}

// The flag and the abort come before the life lock, so a Connect that waits
// for a welcome gives up rather than keep Close waiting.
int CHubClient::CImpl::Close()
{
    // Closing joins the reader, which cannot work from a callback running on that same thread.
    if (InCallback()) {
        return EDEADLK;
    }
    // A fork's child has no such threads to join, and the connection is still the parent's.
    if (InForeignProcess()) {
        return 0;
    }
    std::shared_ptr<ksu::CTransportClient> pConnecting;
    std::shared_ptr<ksu::CTransportClient> pConn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosing = true;
        pConnecting = m_pConnecting;
        pConn = m_pConn;
    }
    m_changed.notify_all();
    for (const std::shared_ptr<ksu::CTransportClient>& pEnding : {pConnecting, pConn}) {
        if (pEnding) {
            // Ends a blocking read or connect, so the thread that holds m_lifeMutex or is joined
            // below returns soon.
            pEnding->Abort();
        }
    }
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Needed in both modes: Run leaves its connection in place when it stops for a Close, and the
    // loop mode has no thread to drop it.
    DropConnection();
    m_bLoop = m_bStatePending = m_bRetry = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The client may connect again from here on, with its registrations still recorded.
    m_bClosing = false;
    m_bActive = false;
    return 0;
}

bool CHubClient::CImpl::IsConnected() { return Current() != nullptr; }

void CHubClient::CImpl::DestroyLater(std::unique_ptr<CImpl> pImpl)
{
    // Set before the thread starts, so the reader begins no further callback. The new thread's
    // Close then waits for the callback that is running now, which the calling thread could not
    // do.
    pImpl->m_bDiscarded = true;
    CImpl* pRaw = pImpl.release();
    try {
        std::thread([pRaw] { delete pRaw; }).detach();
    } catch (const std::system_error&) {
        // No thread to close it: it stays, silent, rather than deadlock here.
        static_cast<void>(pRaw);
    }
}

CHubClient::CHubClient(std::string strName, MessageCallback onMessage, StateCallback onState)
    : m_pImpl(std::make_unique<CImpl>(std::move(strName), std::move(onMessage), std::move(onState)))
{}

// Wraps the callback that takes no reason. An empty one must stay empty, or ReportState would call
// a wrapper with nothing inside.
CHubClient::CHubClient(std::string strName, MessageCallback onMessage, SimpleStateCallback onState)
    : CHubClient(std::move(strName), std::move(onMessage),
                 onState ? StateCallback(
                               [fnSimple = std::move(onState)](ClientState eState, ClientReason) { fnSimple(eState); })
                         : StateCallback())
{}

// In a fork's child the threads are the parent's: nothing here is the child's
// to join or shut down.
CHubClient::~CHubClient()
{
    if (m_pImpl->InForeignProcess()) {
        // Given up on purpose: destroying it would destroy a std::thread that still counts as
        // joinable, which ends the process.
        static_cast<void>(m_pImpl.release());
    } else if (m_pImpl->InCallback()) {
        // In the ordinary case neither branch is taken, and m_pImpl's own destructor closes the
        // client.
        CImpl::DestroyLater(std::move(m_pImpl));
    }
}

int CHubClient::SetOptions(const ClientOptions& options) { return m_pImpl->SetOptions(options); }

ClientOptions CHubClient::Options() const { return m_pImpl->Options(); }

int CHubClient::SetLogCallback(LogCallback onLog) { return m_pImpl->SetLogCallback(std::move(onLog)); }

int CHubClient::Connect(int nTimeoutMs) { return m_pImpl->Connect(nTimeoutMs); }

int CHubClient::ConnectWithoutThread(int nTimeoutMs) { return m_pImpl->ConnectWithoutThread(nTimeoutMs); }

int CHubClient::Descriptor() const { return m_pImpl->Descriptor(); }

// Interest is in reading only and does not change with the connection's state.
int CHubClient::Events() const { return kClientEventRead; }

int CHubClient::TimeoutMs() const { return m_pImpl->TimeoutMs(); }

int CHubClient::Process() { return m_pImpl->Process(); }

int CHubClient::Register(bool bBlack, const std::vector<std::string>& vecType,
                         const std::vector<std::string>& vecClient, int nQps)
{
    return m_pImpl->Register(RegisterOp{bBlack, true, vecType, vecClient, nQps});
}

int CHubClient::Unregister(bool bBlack, const std::vector<std::string>& vecType,
                           const std::vector<std::string>& vecClient, int nQps)
{
    // Takes the same path as Register, so removals are also recorded while offline and count in
    // the next replay.
    return m_pImpl->Register(RegisterOp{bBlack, false, vecType, vecClient, nQps});
}

int CHubClient::Send(const std::string& strType, const std::string& strData)
{
    // Wraps the type and data in the envelope and then goes the way of ready-made JSON.
    return SendJson(ksu::EncodeEnvelope(strType, strData));
}

int CHubClient::SendJson(const std::string& strJson)
{
    return m_pImpl->Send([&strJson](ksu::CTransportClient& conn) { return conn.SendData(strJson); });
}

int CHubClient::SendEx(const std::string& strType, const std::string& strData, int32_t nPrio,
                       const std::string& strObjId, bool bIpcMsg)
{
    // Built before the connection is fetched, so a connection is held only for the write.
    const std::string strFrame = ksu::CTransportClient::BuildDataExFrame(strType, strData, nPrio, strObjId, bIpcMsg);
    return m_pImpl->Send([&strFrame](ksu::CTransportClient& conn) { return conn.SendDataEx(strFrame); });
}

int CHubClient::Receive(std::string& strPayload, int nTimeoutMs) { return m_pImpl->Receive(strPayload, nTimeoutMs); }

int CHubClient::List(const std::string& strName, int nTimeoutMs, std::string& strText)
{
    return m_pImpl->List(strName, nTimeoutMs, strText);
}

int CHubClient::Close() { return m_pImpl->Close(); }

bool CHubClient::IsConnected() const { return m_pImpl->IsConnected(); }

}  // namespace norva
