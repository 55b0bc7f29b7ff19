// An IPC client inside the test process: every payload the hub sends it is kept
// in order until the test takes it.
#ifndef NORVA_TEST_TEST_CLIENT_H
#define NORVA_TEST_TEST_CLIENT_H

#include "Wait.h"
#include "IpcTestClient.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace norva {
namespace test {

class CTestClient {
public:
    // 0 once the hub has welcomed the client (the hub's table has it by then),
    // within the timeout.
    int Connect(const std::string& strName, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    int ConnectWithoutHello();

    // The next payload not yet taken, once it has come.
    std::optional<std::string> NextMessage(std::chrono::milliseconds timeout = kDeadline);
    // True once the connection has ended from the hub's side.
    bool WaitForClose(std::chrono::milliseconds timeout = kDeadline);
    size_t PendingCount() const;

    CIpcTestClient& Ipc() { return m_client; }

private:
    void OnMessage(const std::string& strPayload);
    void OnClose();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_dequeMessage;
    bool m_bClosed = false;
    // Last, so its thread ends before the members it calls back into.
    CIpcTestClient m_client;
};

}  // namespace test
}  // namespace norva

#endif
