// The client side of the transport: what the agent's other processes (and the
// hub's tests and tools) use to talk to a running hub.
#ifndef KSUIPC_IPC_CLIENT_H
#define KSUIPC_IPC_CLIENT_H

#include "ksuIpc/Wire.h"
#include "platform/PlatformExport.h"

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
class KSUIPC_API CIpcClient {
public:
    using MessageCallback = std::function<void(const std::string& strPayload)>;
    using CloseCallback = std::function<void()>;

    CIpcClient();
    ~CIpcClient();  // closes
    CIpcClient(const CIpcClient&) = delete;
    CIpcClient& operator=(const CIpcClient&) = delete;

    // Connects under the name, sends HELLO and waits up to nTimeoutMs for
    // WELCOME. 0 on success, else an errno-style code (ETIMEDOUT, ECONNREFUSED...).
    // It tries ClientEndpointAddresses in order while it finds no server.
    // EACCES, with nothing sent, when the server runs as another user than this
    // process's own, root (SYSTEM) or one listed in NORVA_IPC_ALLOW_UIDS
    // (NORVA_IPC_ALLOW_SIDS on Windows).
    int Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                MessageCallback onMessage, CloseCallback onClose = {});
    // The version text the hub sent in WELCOME.
    std::string Welcome() const;

    // Each returns 0 once the frame is written, else an errno-style code.
    int SendData(const std::string& strJson);
    int SendDataEx(const std::string& strFrame);
    int SendRegister(const std::string& strJson);
    // Asks who is connected (every client, or those named strName) and waits up
    // to nTimeoutMs for the answer: 0 with its text (one JSON object per client
    // and line) in strText; EACCES with the hub's reason in strText when it
    // refused; else an errno-style code. One query at a time per connection.
    int Query(const std::string& strName, int nTimeoutMs, std::string& strText);

    void Close();
    bool IsConnected() const;

    // A registration request: {"is_black":B,"is_reg":R,"client_list":[...],
    // "type_list":[...]} with "qps" only when nQps >= 0.
    static std::string BuildRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                            const std::vector<std::string>& vecType, int nQps);
    // An extended-data frame: version 1, K the block length, second length 16,
    // reserved 0, the key/value block ("type", "prio", "obj_id" when not empty,
    // "ipc_msg" when true), then the data.
    static std::string BuildDataExFrame(const std::string& strType, const std::string& strData, int32_t nPrio,
                                        const std::string& strObjId, bool bIpcMsg);

protected:
    struct CImpl;
    // The connection underneath, for a client that tests drive past the protocol.
    CImpl& Impl() const { return *m_pImpl; }

private:
    std::unique_ptr<CImpl> m_pImpl;
};

}  // namespace ksu

#endif
