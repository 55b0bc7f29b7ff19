/*
 * Runs the parsed commands on one hub connection, giving each a true or false result, with output
 * on standard output and reasons on standard error. Connect makes the client that List and the
 * sending commands use, so it must come before Execute. The client's callbacks only fill the inbox
 * or mark the session closed, under m_mutex; Listen empties that inbox through NextPayload on the
 * calling thread. Payloads that arrive while another command runs therefore wait for a later
 * listen.
 */
#include "ClientSession.h"

#include "common/JsonText.h"
#include "norvaProtocol/Envelope.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace norva {
namespace client {

namespace {

constexpr int kConnectTimeoutMs = 5000;

// Joins one lambda per command type into a single visitor. The using-declaration puts their call
// operators into one overload set; without it a call would be ambiguous between the bases.
template <class... Handler>
struct Overloaded : Handler... {
    using Handler::operator()...;
};
template <class... Handler>
Overloaded(Handler...) -> Overloaded<Handler...>;

// Plain data without a data member; with one it is the standard envelope.
std::string TypeOnlyText(const std::string& strType)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key(ksu::kEnvelopeKeyType);
    writer.String(strType.c_str(), static_cast<rapidjson::SizeType>(strType.size()));
    writer.EndObject();
    return buffer.GetString();
}

std::string ReceivedLine(const std::string& strPayload)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    tools::WriteBytesMember(writer, "data", strPayload);
    writer.EndObject();
    return buffer.GetString();
}

}  // namespace

int CClientSession::Connect(const std::string& strName)
{
    // The callbacks capture this and can run on the client's threads before Connect returns.
    // m_bClosed is never cleared, so a session serves one connection.
    m_pClient = std::make_unique<CHubClient>(
        strName, [this](const std::string& strPayload) { OnMessage(strPayload); },
        [this](ClientState eState) { OnState(eState); });
    return m_pClient->Connect(kConnectTimeoutMs);
}

bool CClientSession::Execute(const ClientCommand& command)
{
    // The variant's current alternative picks the handler. A new command type without a lambda
    // here does not compile.
    return std::visit(Overloaded{[this](const RegisterCommand& c) { return Register(c); },
                                 [this](const SendCommand& c) { return Send(c); },
                                 [this](const SendJsonCommand& c) { return SendJson(c); },
                                 [this](const SendExCommand& c) { return SendEx(c); },
                                 [this](const ListenCommand& c) { return Listen(c); },
                                 [this](const ListCommand& c) { return List(c); }},
                      command);
}

bool CClientSession::Register(const RegisterCommand& command)
{
    const int nResult = command.bReg
                            ? m_pClient->Register(command.bBlack, command.vecType, command.vecClient, command.nQps)
                            : m_pClient->Unregister(command.bBlack, command.vecType, command.vecClient, command.nQps);
    return CheckSent(nResult, "the registration");
}

bool CClientSession::Send(const SendCommand& command)
{
    // The kind, not an empty string, decides: Text with an empty value still goes out with a data
    // member, while None sends an object with the type alone.
    const int nResult = command.data.kind == DataSpec::Kind::None
                            ? m_pClient->SendJson(TypeOnlyText(command.strType))
                            : m_pClient->Send(command.strType, command.data.strValue);
    return CheckSent(nResult, "the data");
}

bool CClientSession::SendJson(const SendJsonCommand& command)
{
    return CheckSent(m_pClient->SendJson(command.strText), "the JSON text");
}

bool CClientSession::SendEx(const SendExCommand& command)
{
    // There is no separate form without data here: kind None passes strValue on, which is empty by
    // default.
    return CheckSent(
        m_pClient->SendEx(command.strType, command.data.strValue, command.nPrio, command.strObjId, command.bIpcMsg),
        "the extended data");
}

bool CClientSession::Listen(const ListenCommand& command)
{
    std::optional<Clock::time_point> deadline;
    if (command.dTimeoutSeconds > 0) {
        // Fixed once before the loop, so the limit covers the whole listen: with 5 seconds, a
        // message at second 4 leaves one second, not five more. Without a limit the deadline stays
        // empty and NextPayload waits as long as it takes.
        deadline = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(command.dTimeoutSeconds));
    }
    int64_t nPrinted = 0;
    while (command.nCount == 0 || nPrinted < command.nCount) {
        std::string strPayload;
        switch (NextPayload(deadline, strPayload)) {
        case Arrival::Message:
            tools::WriteStdoutLine(ReceivedLine(strPayload));
            ++nPrinted;
            break;
        case Arrival::Timeout:
            // Without a count, running out of time is the normal end. With one it means too few
            // came: two printed of three wanted reports "2 of 3" and fails.
            if (command.nCount == 0) {
                return true;
            }
            std::fprintf(stderr, "norva-ipc-client: listen timed out with %lld of %lld messages\n",
                         static_cast<long long>(nPrinted), static_cast<long long>(command.nCount));
            return false;
        case Arrival::Closed: std::fprintf(stderr, "norva-ipc-client: the hub closed the connection\n"); return false;
        }
    }
    return true;
}

bool CClientSession::List(const ListCommand& command)
{
    std::string strText;
    const int nResult = m_pClient->List(command.strName, kConnectTimeoutMs, strText);
    // With this code strText holds the hub's reason instead of the list.
    if (nResult == EACCES) {
        std::fprintf(stderr, "norva-ipc-client: the hub refused the list: %s\n", strText.c_str());
        return false;
    }
    if (nResult != 0) {
        std::fprintf(stderr, "norva-ipc-client: cannot list the clients: %s\n", std::strerror(nResult));
        return false;
    }
    size_t nStart = 0;
    // Prints the newline-terminated lines one by one. For "a\nb\n" nEnd is 1, then 3, which gives
    // "a" and "b"; an empty list prints nothing.
    for (size_t nEnd = strText.find('\n'); nEnd != std::string::npos; nEnd = strText.find('\n', nStart)) {
        tools::WriteStdoutLine(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return true;
}

CClientSession::Arrival CClientSession::NextPayload(const std::optional<Clock::time_point>& deadline,
                                                    std::string& strPayload)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Tested under the lock before and after each wait, so a payload queued before the call is not
    // missed and a spurious wakeup does no harm.
    const auto ready = [this] { return !m_dequeInbox.empty() || m_bClosed; };
    if (!deadline) {
        // The wait releases m_mutex, which lets OnMessage and OnState get in.
        m_arrival.wait(lock, ready);
    } else if (!m_arrival.wait_until(lock, *deadline, ready)) {
        // Reached only if the inbox is still empty and the session open at the deadline; a payload
        // already queued is handed out even after that time.
        return Arrival::Timeout;
    }
    // One of the two conditions holds here, so an empty inbox means closed. Testing m_bClosed
    // first would drop payloads still queued.
    if (m_dequeInbox.empty()) {
        return Arrival::Closed;
    }
    strPayload = std::move(m_dequeInbox.front());
    m_dequeInbox.pop_front();
    return Arrival::Message;
}

bool CClientSession::CheckSent(int nResult, const char* pszWhat)
{
    if (nResult != 0) {
        std::fprintf(stderr, "norva-ipc-client: cannot send %s: %s\n", pszWhat, std::strerror(nResult));
    }
    return nResult == 0;
}

void CClientSession::OnMessage(const std::string& strPayload)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_dequeInbox.push_back(strPayload);
    }
    // Notified after the lock is released, so the woken listener need not wait for the mutex
    // again.
    m_arrival.notify_all();
}

// The session ends with its first connection: a listener that missed messages
// while the client reconnected must not look as if it had them all.
void CClientSession::OnState(ClientState eState)
{
    if (eState == ClientState::Connected) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bClosed = true;
    }
    m_arrival.notify_all();
}

}  // namespace client
}  // namespace norva
