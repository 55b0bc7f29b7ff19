// norvaIpc's client: what the agent's other processes include to talk to the hub.
// Link norvaIpc::client (pkg-config norvaIpcClient); it does not load the hub's library.
#ifndef NORVAIPC_IPC_CLIENT_H
#define NORVAIPC_IPC_CLIENT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(NORVAIPC_CLIENT_BUILDING)
#define NORVAIPC_CLIENT_API __declspec(dllexport)
#else
#define NORVAIPC_CLIENT_API __declspec(dllimport)
#endif
#else
#define NORVAIPC_CLIENT_API __attribute__((visibility("default")))
#endif

namespace norva {

enum class ClientState { Connected, Disconnected };

// Why the state changed. With Connected: None, or RegistrationRefused when the
// hub refused part of what was registered again after a reconnection. With
// Disconnected: the rest.
enum class ClientReason {
    None,
    HubGone,              // the hub closed the connection (it stopped, or refused this client)
    WriteError,           // a send failed: a broken connection, or a frame cut short by the send timeout
    KeepaliveTimeout,     // the hub answered no ping within the keepalive timeout
    RegistrationRefused,  // the hub's limits (or its policy) refused a registration
};

// Settings of one client; set before Connect. Times in milliseconds.
struct ClientOptions {
    // How long one send (or registration) may take, including the wait for the
    // hub's answer to a registration; 0 or below: no bound.
    int nSendTimeoutMs = 5000;
    // A ping when nothing came from the hub for the interval; the connection
    // counts as lost when nothing answers within the timeout. 0 or below: no
    // keepalive. Only a hub that answers pings is pinged.
    int nKeepaliveIntervalMs = 10000;
    int nKeepaliveTimeoutMs = 5000;
    // After a lost connection: reconnect, first after the first pause, then after
    // pauses that double up to the longest.
    bool bReconnect = true;
    int nReconnectFirstMs = 50;
    int nReconnectLongestMs = 2000;
};

// What Events() asks to wait for; the same bit as POLLIN on Linux.
constexpr int kClientEventRead = 1;

// Log levels of the logging hook, as the agent's log: 2 error, 3 warning, 4 info.
constexpr int kClientLogError = 2;
constexpr int kClientLogWarning = 3;
constexpr int kClientLogInfo = 4;

// A received message read into its type and data.
struct HubMessage {
    std::string strType;
    std::string strData;
};

// One client of the hub under one name. After a successful Connect the client
// keeps its connection: when the hub goes away it reconnects with a growing pause
// (ClientOptions), says HELLO again, registers again what its registrations add
// up to and then reports ClientState::Connected. Every connection, also a
// reconnection, is made only to a hub of a user this process trusts.
//
// Sizes: a payload (the JSON text of Send and SendJson, the frame of SendEx, a
// registration request) may be as large as the hub's cap, which the hub says at
// connect (norva-ipc-hub --max-frame, 4 MiB by default); before that, and with a
// hub that does not say it, the cap is NORVA_IPC_MAX_FRAME of this process (4 MiB
// by default). A message above the cap is refused with EMSGSIZE, the connection kept.
//
// Threads: every call may be made from any thread. Close from a callback answers
// EDEADLK; the destructor run from a callback leaves the closing to a thread of
// its own. The callbacks run on the client's own threads, one at a time, never
// after Close has returned; an exception a callback throws is caught, logged
// through the logging hook and otherwise ignored.
//
// fork: a child must not use its parent's client; destroying it in the child
// does nothing (it frees nothing and leaves the parent's connection alone).
class NORVAIPC_CLIENT_API CHubClient {
public:
    // A MESSAGE's payload, byte for byte (ReadMessage reads the usual forms); the
    // string lives for the call only.
    using MessageCallback = std::function<void(const std::string& strPayload)>;
    using StateCallback = std::function<void(ClientState eState, ClientReason eReason)>;
    using SimpleStateCallback = std::function<void(ClientState eState)>;
    // Silent by default; the text has no line end.
    using LogCallback = std::function<void(int nLevel, const std::string& strText)>;

    static constexpr int kNoQps = -1;

    CHubClient(std::string strName, MessageCallback onMessage, StateCallback onState = {});
    CHubClient(std::string strName, MessageCallback onMessage, SimpleStateCallback onState);
    ~CHubClient();  // closes
    CHubClient(const CHubClient&) = delete;
    CHubClient& operator=(const CHubClient&) = delete;

    // Before Connect (EISCONN after it); EINVAL for a negative pause or a longest
    // pause below the first.
    int SetOptions(const ClientOptions& options);
    ClientOptions Options() const;
    // Before Connect (EISCONN after it): where the library's log lines go (lost
    // connections, refused registrations, exceptions of callbacks); called on
    // any of its threads.
    int SetLogCallback(LogCallback onLog);

    // Connects and waits up to nTimeoutMs for the hub's welcome (0 or below:
    // ETIMEDOUT unless the hub answers at once); each reconnection waits as long. 0, or an errno-style code
    // (ENOENT or ECONNREFUSED: no hub; ETIMEDOUT; EACCES: a hub of an untrusted
    // user; EISCONN: already connected; ECANCELED: Close came first; EAGAIN: no
    // thread could be started). A failed Connect does not reconnect. What was
    // registered before it is registered on its thread before it returns, so
    // messages that arrive meanwhile are delivered there, before it returns.
    int Connect(int nTimeoutMs);

    // The mode for the caller's own event loop: no thread of the client's own.
    // Connects as Connect does (waiting up to nTimeoutMs; ENOTSUP on Windows,
    // where a pipe gives nothing to poll), then the caller polls Descriptor()
    // for Events() for at most TimeoutMs() and calls Process(), which reads what
    // has come, runs the callbacks, keeps the connection alive and reconnects:
    //
    //     pollfd wait{client.Descriptor(), short(client.Events()), 0};
    //     poll(&wait, 1, client.TimeoutMs());   // a descriptor of -1 only waits
    //     client.Process();
    //
    // The descriptor changes with each reconnection: ask for it each time.
    // Callbacks run inside Process (and inside a registration made on that
    // thread, which reads on while it waits for the hub's answer). Process,
    // Close and the registrations of one such client from one thread at a time.
    int ConnectWithoutThread(int nTimeoutMs);
    // -1 while there is no connection (between reconnections: wait for the timeout).
    int Descriptor() const;
    int Events() const;
    // Milliseconds until Process is due though nothing came: 0 at once, -1 never.
    int TimeoutMs() const;
    // Never waits for input; a reconnection's attempt waits for the hub's
    // welcome as Connect does (an endpoint that accepts and never answers holds
    // it up to the connect timeout). 0; ENOTCONN once closed, or lost with
    // reconnection off; EINVAL for a client not connected without a thread;
    // EDEADLK from a callback.
    int Process();

    // A registration request with a white (bBlack false) or black list of types
    // and senders and an optional rate (which applies also to an unregistration).
    // The client keeps what its accepted requests add up to (per list the names
    // registered and those withdrawn, and the last rate) and registers that again
    // at each reconnection. With a hub that answers registrations, the call waits
    // for the answer (at most the send timeout): 0 accepted; EINVAL malformed;
    // E2BIG over the hub's limits, or EACCES refused by its policy, and then
    // nothing of it is kept; ETIMEDOUT no answer in time (kept). With an older
    // hub it returns 0 once written. One made while not connected (also before
    // Connect), or whose connection is lost before the answer, answers ENOTCONN
    // and is kept, to be sent at the next connection. Other callers' sends do
    // not wait for a registration; registrations take turns.
    //
    // Each send below returns 0 once its frame is written, else an errno-style
    // code: ENOTCONN at once while not connected (nothing of it is queued);
    // EMSGSIZE over the cap; ETIMEDOUT when the hub took nothing of it within
    // the send timeout (the connection stays); a write error (EPIPE, ECONNRESET,
    // or a frame cut short by the timeout) counts as a lost connection: the state
    // callback hears of it and the reconnection starts.
    int Register(bool bBlack, const std::vector<std::string>& vecType, const std::vector<std::string>& vecClient,
                 int nQps = kNoQps);
    int Unregister(bool bBlack, const std::vector<std::string>& vecType, const std::vector<std::string>& vecClient,
                   int nQps = kNoQps);

    // Plain data {"type":TYPE,"data":DATA}, the data as a JSON string.
    int Send(const std::string& strType, const std::string& strData);
    // Plain data as it is: one JSON object with a "type".
    int SendJson(const std::string& strJson);
    // Extended data: any bytes, a priority, an object id (none when empty) and
    // the IPC-only flag.
    int SendEx(const std::string& strType, const std::string& strData, int32_t nPrio, const std::string& strObjId,
               bool bIpcMsg);

    // For a client made without a message callback: the next received payload,
    // waiting up to nTimeoutMs (0: not at all; below 0: no bound). 0; ETIMEDOUT;
    // ENOTCONN when not connected by Connect or ConnectWithoutThread, or closed
    // meanwhile (a reconnection does not end the wait); EINVAL with a message
    // callback; EDEADLK from a callback. Until taken, at most 1024 payloads and
    // 16 MiB are kept; what comes beyond is dropped and logged. Without a thread,
    // Receive on the thread of Process reads while it waits.
    int Receive(std::string& strPayload, int nTimeoutMs);

    // Who is connected to the hub (every client, or those named strName), waited
    // for up to nTimeoutMs: 0 with one JSON object per client and line in
    // strText; EACCES, with the hub's reason in strText, when its policy refuses
    // this user; ENOTCONN while not connected; ETIMEDOUT; EDEADLK from a
    // callback. Without a thread, List on the thread of Process reads while it
    // waits.
    int List(const std::string& strName, int nTimeoutMs, std::string& strText);

    // Ends the connection and the reconnection; returns once no callback runs,
    // 0. Also during a handshake: a Connect or reconnection waiting for the hub's
    // welcome gives up at once, so Close takes at most as long as a send (the
    // send timeout). EDEADLK, with nothing done, from a callback. The client may
    // connect again after it.
    int Close();
    bool IsConnected() const;

    // Reads the standard envelope {"type":T,"data":D} and the nested form
    // {"type":T,"data":{"data":U}} (U a string, or an object or array whose JSON
    // text becomes the data). False, with the message untouched, for anything else.
    static bool ReadMessage(const std::string& strPayload, HubMessage& message);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

}  // namespace norva

#endif
