/*
 * Hands payloads from the client's callbacks to the waiting test. OnMessage and OnClose change the
 * state under m_mutex and signal m_changed; NextMessage and WaitForClose sleep on it until their
 * own condition holds.
 */
#include "TestClient.h"

#include "norvaProtocol/Wire.h"

namespace norva {
namespace test {

int CTestClient::Connect(const std::string& strName, std::chrono::milliseconds timeout)
{
    return m_client.Connect(
        ksu::kIpcEndpointName, strName, static_cast<int>(timeout.count()),
        [this](const std::string& strPayload) { OnMessage(strPayload); }, [this] { OnClose(); });
}

int CTestClient::ConnectWithoutHello()
{
    // Only a close callback is passed, so nothing here fills the queue.
    return m_client.ConnectWithoutHello(ksu::kIpcEndpointName, [this] { OnClose(); });
}

std::optional<std::string> CTestClient::NextMessage(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate lets a payload that came earlier return at once. A close does not cut the wait
    // short, and payloads queued before it can still be taken.
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_dequeMessage.empty(); })) {
        return std::nullopt;
    }
    std::string strPayload = std::move(m_dequeMessage.front());
    m_dequeMessage.pop_front();
    return strPayload;
}

bool CTestClient::WaitForClose(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_bClosed; });
}

size_t CTestClient::PendingCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_dequeMessage.size();
}

void CTestClient::OnMessage(const std::string& strPayload)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_dequeMessage.push_back(strPayload);
    }
    // Wakes all, as waiters for a message and for the close share this condition variable.
    m_changed.notify_all();
}

void CTestClient::OnClose()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bClosed = true;
    }
    m_changed.notify_all();
}

}  // namespace test
}  // namespace norva
