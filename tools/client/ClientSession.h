// One connection to the hub and the commands run on it, in order.
#ifndef NORVA_CLIENT_SESSION_H
#define NORVA_CLIENT_SESSION_H

#include "ClientArgs.h"
#include "norvaIpc/IpcClient.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace norva {
namespace client {

class CClientSession {
public:
    // 0 once the hub has welcomed the connection, else an errno-style code.
    int Connect(const std::string& strName);
    // False when the command failed; the reason is on standard error.
    bool Execute(const ClientCommand& command);

private:
    bool Register(const RegisterCommand& command);
    bool Send(const SendCommand& command);
    bool SendJson(const SendJsonCommand& command);
    bool SendEx(const SendExCommand& command);
    bool Listen(const ListenCommand& command);
    bool List(const ListCommand& command);
    static bool CheckSent(int nResult, const char* pszWhat);

    using Clock = std::chrono::steady_clock;
    enum class Arrival { Message, Timeout, Closed };
    // The next payload; messages that came before a close are still handed out.
    Arrival NextPayload(const std::optional<Clock::time_point>& deadline, std::string& strPayload);

    // On the client's own threads.
    void OnMessage(const std::string& strPayload);
    void OnState(ClientState eState);

    std::mutex m_mutex;
    std::condition_variable m_arrival;
    std::deque<std::string> m_dequeInbox;  // every payload since the connect, not yet printed
    bool m_bClosed = false;
    // Last, so its threads end before the inbox goes. Made by Connect, which knows the name.
    std::unique_ptr<CHubClient> m_pClient;
};

}  // namespace client
}  // namespace norva

#endif
