#include "norvaIpc/IpcClient.h"

#include "ksuIpc/IpcClient.h"
#include "ksuIpc/Wire.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace norva {

namespace {

constexpr std::chrono::milliseconds kFirstPause(50);
constexpr std::chrono::milliseconds kLongestPause(2000);

std::string BuildPlainText(const std::string& strType, const std::string& strData)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("type");
    writer.String(strType.data(), static_cast<rapidjson::SizeType>(strType.size()));
    writer.Key("data");
    writer.String(strData.data(), static_cast<rapidjson::SizeType>(strData.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// The connection of the moment is a transport client; a supervisor thread
// replaces it when it ends. m_callbackMutex lets one callback run at a time;
// m_mutex is never held while a callback runs or a connection is closed.
class CHubClient::CImpl {
public:
    CImpl(std::string strName, MessageCallback onMessage, StateCallback onState)
        : m_strName(std::move(strName)), m_onMessage(std::move(onMessage)), m_onState(std::move(onState))
    {}
    ~CImpl() { Close(); }

    int Connect(int nTimeoutMs);
    int Register(const std::string& strRequest);
    int Send(const std::function<int(ksu::CIpcClient&)>& send);
    void Close();
    bool IsConnected();

private:
    int OpenConnection();
    void Supervise();
    // False when Close came first.
    bool Reconnect();
    void DropConnection();
    void DeliverMessage(const std::string& strPayload);
    void OnConnectionEnd();
    void ReportState(ClientState eState);
    std::shared_ptr<ksu::CIpcClient> Current();

    const std::string m_strName;
    const MessageCallback m_onMessage;
    const StateCallback m_onState;
    std::mutex m_lifeMutex;  // one Connect or Close at a time
    int m_nTimeoutMs = 0;
    std::thread m_supervisor;

    std::mutex m_callbackMutex;

    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_changed;
    std::shared_ptr<ksu::CIpcClient> m_pConn;  // senders hold a copy while they write
    bool m_bEnded = false;                     // m_pConn's stream has ended
    bool m_bClosing = false;
    std::vector<std::string> m_vecRegistration;  // every request, in the order made
};

int CHubClient::CImpl::Connect(int nTimeoutMs)
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    if (m_supervisor.joinable()) {
        return EISCONN;
    }
    m_nTimeoutMs = nTimeoutMs;
    const int nError = OpenConnection();
    if (nError == 0) {
        m_supervisor = std::thread([this] { Supervise(); });
    }
    return nError;
}

// Connects and replays the registrations before the connection is anyone's, so
// a request made meanwhile is either replayed here or sent by its maker after.
int CHubClient::CImpl::OpenConnection()
{
    auto pConn = std::make_shared<ksu::CIpcClient>();
    const int nError = pConn->Connect(
        ksu::kIpcEndpointName, m_strName, m_nTimeoutMs,
        [this](const std::string& strPayload) { DeliverMessage(strPayload); }, [this] { OnConnectionEnd(); });
    if (nError != 0) {
        return nError;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& strRequest : m_vecRegistration) {
        // A failed write ends the stream, and the supervisor starts over.
        if (pConn->SendRegister(strRequest) != 0) {
            break;
        }
    }
    m_pConn = std::move(pConn);
    return 0;
}

void CHubClient::CImpl::Supervise()
{
    ReportState(ClientState::Connected);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_bEnded || m_bClosing; });
            if (m_bClosing) {
                return;
            }
        }
        DropConnection();
        ReportState(ClientState::Disconnected);
        if (!Reconnect()) {
            return;
        }
        ReportState(ClientState::Connected);
    }
}

bool CHubClient::CImpl::Reconnect()
{
    std::chrono::milliseconds pause(0);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_changed.wait_for(lock, pause, [this] { return m_bClosing; })) {
                return false;
            }
        }
        if (OpenConnection() == 0) {
            return true;
        }
        pause = std::min(std::max(pause * 2, kFirstPause), kLongestPause);
    }
}

void CHubClient::CImpl::DropConnection()
{
    std::shared_ptr<ksu::CIpcClient> pConn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pConn = std::move(m_pConn);
        m_bEnded = false;
    }
    if (pConn) {
        pConn->Close();
    }
}

void CHubClient::CImpl::DeliverMessage(const std::string& strPayload)
{
    if (m_onMessage) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_onMessage(strPayload);
    }
}

// On the ended connection's reader thread, which DropConnection joins.
void CHubClient::CImpl::OnConnectionEnd()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    m_changed.notify_all();
}

void CHubClient::CImpl::ReportState(ClientState eState)
{
    if (m_onState) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_onState(eState);
    }
}

std::shared_ptr<ksu::CIpcClient> CHubClient::CImpl::Current()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bEnded || m_bClosing ? nullptr : m_pConn;
}

int CHubClient::CImpl::Register(const std::string& strRequest)
{
    std::shared_ptr<ksu::CIpcClient> pConn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecRegistration.push_back(strRequest);
        pConn = m_bEnded || m_bClosing ? nullptr : m_pConn;
    }
    return pConn ? pConn->SendRegister(strRequest) : ENOTCONN;
}

int CHubClient::CImpl::Send(const std::function<int(ksu::CIpcClient&)>& send)
{
    const std::shared_ptr<ksu::CIpcClient> pConn = Current();
    return pConn ? send(*pConn) : ENOTCONN;
}

void CHubClient::CImpl::Close()
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosing = true;
    }
    m_changed.notify_all();
    if (m_supervisor.joinable()) {
        m_supervisor.join();
    }
    DropConnection();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bClosing = false;
}

bool CHubClient::CImpl::IsConnected() { return Current() != nullptr; }

CHubClient::CHubClient(std::string strName, MessageCallback onMessage, StateCallback onState)
    : m_pImpl(std::make_unique<CImpl>(std::move(strName), std::move(onMessage), std::move(onState)))
{}

CHubClient::~CHubClient() = default;

int CHubClient::Connect(int nTimeoutMs) { return m_pImpl->Connect(nTimeoutMs); }

int CHubClient::Register(bool bBlack, const std::vector<std::string>& vecType,
                         const std::vector<std::string>& vecClient, int nQps)
{
    return m_pImpl->Register(ksu::CIpcClient::BuildRegisterRequest(bBlack, true, vecClient, vecType, nQps));
}

int CHubClient::Unregister(bool bBlack, const std::vector<std::string>& vecType,
                           const std::vector<std::string>& vecClient, int nQps)
{
    return m_pImpl->Register(ksu::CIpcClient::BuildRegisterRequest(bBlack, false, vecClient, vecType, nQps));
}

int CHubClient::Send(const std::string& strType, const std::string& strData)
{
    return SendJson(BuildPlainText(strType, strData));
}

int CHubClient::SendJson(const std::string& strJson)
{
    return m_pImpl->Send([&strJson](ksu::CIpcClient& conn) { return conn.SendData(strJson); });
}

int CHubClient::SendEx(const std::string& strType, const std::string& strData, int32_t nPrio,
                       const std::string& strObjId, bool bIpcMsg)
{
    const std::string strFrame = ksu::CIpcClient::BuildDataExFrame(strType, strData, nPrio, strObjId, bIpcMsg);
    return m_pImpl->Send([&strFrame](ksu::CIpcClient& conn) { return conn.SendDataEx(strFrame); });
}

int CHubClient::List(const std::string& strName, int nTimeoutMs, std::string& strText)
{
    return m_pImpl->Send([&](ksu::CIpcClient& conn) { return conn.Query(strName, nTimeoutMs, strText); });
}

void CHubClient::Close() { m_pImpl->Close(); }

bool CHubClient::IsConnected() const { return m_pImpl->IsConnected(); }

}  // namespace norva
