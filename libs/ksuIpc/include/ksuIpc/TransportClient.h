// The client side of the transport: what the agent's other processes (and the
// hub's tests and tools) use to talk to a running hub.
#ifndef KSUIPC_TRANSPORT_CLIENT_H
#define KSUIPC_TRANSPORT_CLIENT_H

#include "norvaProtocol/Wire.h"
#include "platform/PlatformExport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ksu {

// The endpoint's address on this system: on Linux the socket path
// DIR/<name> (DIR from NORVA_IPC_DIR, else $XDG_RUNTIME_DIR/norva, else
// /run/norva for root and /tmp/norva-<euid> for anyone else); on Windows
// \\.\pipe\<name>.
KSUIPC_API std::string IpcEndpointAddress(const std::string& strEndpointName);
// Where a client looks for the endpoint, in order; the first with a server is
// used. On Linux without NORVA_IPC_DIR, after IpcEndpointAddress, the one in
// /run/norva, where a hub run as a service serves.
KSUIPC_API std::vector<std::string> ClientEndpointAddresses(const std::string& strEndpointName);

// One connection to the hub. Received MESSAGE payloads arrive through the
// message callback on the client's own thread, in order; the close callback runs
// once on that thread when the connection ends (not after Close()).
class KSUIPC_API CTransportClient {
public:
    using MessageCallback = std::function<void(const std::string& strPayload)>;
    using CloseCallback = std::function<void()>;
    // Each REGISTER's answer (an IpcRegisterAnswer), in the order of the requests.
    using AnswerCallback = std::function<void(uint8_t nAnswer)>;

    CTransportClient();
    ~CTransportClient();  // closes
    CTransportClient(const CTransportClient&) = delete;
    CTransportClient& operator=(const CTransportClient&) = delete;

    // Before Connect: where answers go, and how long one send may take (0 or
    // below: no bound; the default).
    void SetAnswerCallback(AnswerCallback onAnswer);
    void SetSendTimeout(int nTimeoutMs);
    // Before Connect: false, and no thread reads: the owner calls Pump, and the
    // callbacks run on its thread, the close callback never (Pump says it).
    void SetReaderThread(bool bOwnThread);
    // Without a reader thread: one read, waiting up to nWaitMs (below 0: no
    // bound) for bytes, and the callbacks of the frames it completes. 0 while
    // the connection lives; ECONNRESET once it has ended; ENOTCONN when not open.
    // One thread at a time, not from a callback.
    int Pump(int nWaitMs);
    // The descriptor to poll for what Pump reads (POSIX); -1 while not open, and
    // on Windows.
    int PollDescriptor() const;

    // Connects under the name, sends HELLO and waits up to nTimeoutMs for
    // WELCOME. 0 on success, else an errno-style code (ETIMEDOUT, ECONNREFUSED;
    // ECANCELED after Abort).
    // It tries ClientEndpointAddresses in order while it finds no server.
    // EACCES, with nothing sent, when the server runs as another user than this
    // process's own, root (SYSTEM) or one listed in NORVA_IPC_ALLOW_UIDS
    // (NORVA_IPC_ALLOW_SIDS on Windows).
    int Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                MessageCallback onMessage, CloseCallback onClose = {});
    // The version text the hub sent in WELCOME.
    std::string Welcome() const;
    // The hub said its cap in WELCOME, and answers PING and REGISTER.
    bool HubAnswers() const;
    // The largest payload either way: the hub's from WELCOME, else NORVA_IPC_MAX_FRAME's.
    size_t MaxPayload() const;
    // When the last frame came from the hub (the connect before the first).
    std::chrono::steady_clock::time_point LastReceived() const;

    // Each returns 0 once the frame is written, else an errno-style code:
    // EMSGSIZE over MaxPayload, with nothing sent; ETIMEDOUT when the send
    // timeout passed (with nothing of the frame written the connection stays,
    // else it ends); any other write error ends the connection, as if the hub
    // had gone (the close callback runs).
    int SendData(const std::string& strJson);
    int SendDataEx(const std::string& strFrame);
    int SendRegister(const std::string& strJson);
    int SendPing();
    // Asks who is connected (every client, or those named strName) and waits up
    // to nTimeoutMs for the answer: 0 with its text (one JSON object per client
    // and line) in strText; EACCES with the hub's reason in strText when it
    // refused; else an errno-style code. One query at a time per connection.
    // Without a reader thread, bReadWhileWaiting: the caller is the one that
    // pumps, and reads while it waits; else another thread's Pump brings the answer.
    int Query(const std::string& strName, int nTimeoutMs, std::string& strText, bool bReadWhileWaiting = false);

    // Any thread: a Connect that waits for WELCOME returns ECANCELED at once,
    // and so does every later one; an open connection ends (no close callback).
    void Abort();
    void Close();
    bool IsConnected() const;
    // The connection ended because a write failed (not because the hub closed it).
    bool EndedByWriteError() const;

    // A registration request: {"is_black":B,"is_reg":R,"client_list":[...],
    // "type_list":[...]} with "qps" only when nQps >= 0.
    static std::string BuildRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                            const std::vector<std::string>& vecType, int nQps);
    // An extended-data frame: version 1, K the block length, second length 16,
    // reserved 0, the key/value block ("type", "prio", "obj_id" when not empty,
    // "ipc_msg" when true), then the data.
    static std::string BuildDataExFrame(const std::string& strType, const std::string& strData, int32_t nPrio,
                                        const std::string& strObjId, bool bIpcMsg);

    // The connection underneath, defined inside the transport.
    struct CImpl;

private:
    std::unique_ptr<CImpl> m_pImpl;
};

}  // namespace ksu

#endif
