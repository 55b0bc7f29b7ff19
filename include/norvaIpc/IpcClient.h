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

// A received message read into its type and data.
struct HubMessage {
    std::string strType;
    std::string strData;
};

// One client of the hub under one name. After a successful Connect the client
// keeps its connection: when the hub goes away it reconnects with a growing pause
// (at most 2 s), says HELLO again, replays its registrations in the order they
// were made and then reports ClientState::Connected. Every connection, also a
// reconnection, is made only to a hub of a user this process trusts.
//
// Threads: every call may be made from any thread, except that Close and the
// destructor must not be called from a callback. The callbacks run on the
// client's own threads, one at a time, never after Close has returned.
class NORVAIPC_CLIENT_API CHubClient {
public:
    // A MESSAGE's payload, byte for byte (ReadMessage reads the usual forms).
    using MessageCallback = std::function<void(const std::string& strPayload)>;
    using StateCallback = std::function<void(ClientState eState)>;

    static constexpr int kNoQps = -1;

    CHubClient(std::string strName, MessageCallback onMessage, StateCallback onState = {});
    ~CHubClient();  // closes
    CHubClient(const CHubClient&) = delete;
    CHubClient& operator=(const CHubClient&) = delete;

    // Connects and waits up to nTimeoutMs for the hub's welcome; each reconnection
    // waits as long. 0, or an errno-style code (ENOENT or ECONNREFUSED: no hub;
    // ETIMEDOUT; EACCES: a hub of an untrusted user; EISCONN: already connected).
    // A failed Connect does not reconnect.
    int Connect(int nTimeoutMs);

    // A registration request with a white (bBlack false) or black list of types
    // and senders and an optional rate (which applies also to an unregistration).
    // Every request is kept and sent again, in order, at each reconnection; one
    // made while not connected (also before Connect) answers ENOTCONN and is sent
    // at the next connection. Each of these calls and the sends below returns 0
    // once its frame is written, else an errno-style code; a send while not
    // connected fails at once with ENOTCONN: nothing of it is queued.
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

    // Who is connected to the hub (every client, or those named strName), waited
    // for up to nTimeoutMs: 0 with one JSON object per client and line in
    // strText; EACCES, with the hub's reason in strText, when its policy refuses
    // this user; ENOTCONN while not connected.
    int List(const std::string& strName, int nTimeoutMs, std::string& strText);

    // Ends the connection and the reconnection; returns once no callback runs.
    void Close();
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
