/*
 * Records what the transport calls back and runs the server around each test. The plain-function
 * callbacks reach process-wide singletons, which store events and log lines under a mutex while
 * tests read copies. CClientInbox does the same for one client through lambdas. ServerTest clears
 * the shared records and installs the log sink before a test; afterwards it gives held bytes back,
 * shuts the server down and frees it, and only then removes the sink, the variables and the
 * directory.
 */
#include "TransportSupport.h"

#include "norvaProtocol/Wire.h"
#include "platform/NorvaMt.h"

namespace norva {
namespace test {

uint64_t ExceptionCount(const std::string& strName)
{
    const std::map<std::string, uint64_t> mapTotal = CMtIntf::ExceptionTotals();
    auto it = mapTotal.find(strName);
    return it == mapTotal.end() ? 0 : it->second;
}

int SendAndLastError(void* pConnId, const char* pData, int nLen)
{
    // Cleared first, so a code left by an earlier call cannot pass for the one this refusal set.
    ClearLastError();
    return IpsServerSendData(pConnId, pData, nLen) == 0 ? 0 : LastError();
}

CServerEvents& CServerEvents::Instance()
{
    // Created on first use, which the language does once even if two threads arrive together.
    static CServerEvents s_events;
    return s_events;
}

// The connect hook goes too, so the hook of one test cannot run in the next.
void CServerEvents::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEvent.clear();
    m_fnConnectHook = nullptr;
}

// Returns a copy, so the caller can walk it while callbacks go on adding events.
std::vector<ServerEvent> CServerEvents::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecEvent;
}

// Filters the copy that Events() makes under the lock. m_mutex must not be held here, as a
// std::mutex cannot be locked twice by one thread.
std::vector<ServerEvent> CServerEvents::EventsOf(void* pConnId) const
{
    std::vector<ServerEvent> vecOf;
    for (const ServerEvent& event : Events()) {
        if (event.pConnId == pConnId) {
            vecOf.push_back(event);
        }
    }
    return vecOf;
}

size_t CServerEvents::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecEvent.size();
}

// A name that connected more than once gives the id of its first connection, and a later
// disconnect does not remove it.
void* CServerEvents::IdOf(const std::string& strName) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ServerEvent& event : m_vecEvent) {
        if (event.kind == ServerEvent::Connect && event.strBytes == strName) {
            return event.pConnId;
        }
    }
    return nullptr;
}

void CServerEvents::SetConnectHook(std::function<void(void*)> fnHook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnConnectHook = std::move(fnHook);
}

// The thread is noted here, on the thread that made the callback, which is why the callers leave
// that field empty.
void CServerEvents::Add(ServerEvent event)
{
    event.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEvent.push_back(std::move(event));
}

// The event is recorded before the hook runs, so the hook can already find it by name. A
// disconnect is recorded but runs no hook.
void CServerEvents::OnConnect(void* pConnId, bool bConnected, const char* pszName, int nNameLen)
{
    CServerEvents& self = Instance();
    self.Add(ServerEvent{bConnected ? ServerEvent::Connect : ServerEvent::Disconnect,
                         pConnId,
                         std::string(pszName, static_cast<size_t>(nNameLen)),
                         {}});
    // The hook is copied under the lock and called outside it, since a hook that reads the events
    // or sets another hook takes the same mutex.
    std::function<void(void*)> fnHook;
    {
        std::lock_guard<std::mutex> lock(self.m_mutex);
        fnHook = self.m_fnConnectHook;
    }
    if (bConnected && fnHook) {
        fnHook(pConnId);
    }
}

// The payload is copied by its length, so NUL bytes inside it survive and the record does not
// depend on the buffer after the callback.
void CServerEvents::OnData(void* pConnId, const char* pData, int nLen)
{
    Instance().Add(ServerEvent{ServerEvent::Data, pConnId, std::string(pData, static_cast<size_t>(nLen)), {}});
}

void CServerEvents::OnDataEx(void* pConnId, const char* pData, int nLen)
{
    Instance().Add(ServerEvent{ServerEvent::DataEx, pConnId, std::string(pData, static_cast<size_t>(nLen)), {}});
}

void CServerEvents::OnRegister(void* pConnId, const char* pData, int nLen)
{
    Instance().Add(ServerEvent{ServerEvent::Register, pConnId, std::string(pData, static_cast<size_t>(nLen)), {}});
}

CTransportLog& CTransportLog::Instance()
{
    static CTransportLog s_log;
    return s_log;
}

void CTransportLog::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecLine.clear();
}

// The text must lie within one logged line; a match across two lines is not found.
bool CTransportLog::Contains(const std::string& strText) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& strLine : m_vecLine) {
        if (strLine.find(strText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> CTransportLog::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLine;
}

void CTransportLog::OnLog(const char* pszText)
{
    CTransportLog& self = Instance();
    std::lock_guard<std::mutex> lock(self.m_mutex);
    self.m_vecLine.emplace_back(pszText);
}

// The callback keeps a pointer to this inbox, so the inbox must outlive whatever may still call
// it. The same holds for CloseCallback.
ksu::CTransportClient::MessageCallback CClientInbox::MessageCallback()
{
    return [this](const std::string& strPayload) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecMessage.push_back(strPayload);
    };
}

ksu::CTransportClient::CloseCallback CClientInbox::CloseCallback()
{
    return [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
    };
}

std::vector<std::string> CClientInbox::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecMessage;
}

size_t CClientInbox::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecMessage.size();
}

bool CClientInbox::Closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

void ServerTest::SetUp()
{
    // The directory comes first because the variable set next holds its path.
    m_pDir = std::make_unique<CScratchDir>();
    SetEnv("NORVA_IPC_DIR", m_pDir->Path());
    // The recorded callbacks give nothing back unless a test asks: only the
    // tests of the record shares meet them.
    SetEnv("NORVA_IPC_MAX_INCOMING_RECORDS", "1000000");
    SetEnv("NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", "1000000");
    // These records belong to the process and would otherwise still hold what the previous test
    // left.
    CServerEvents::Instance().Reset();
    CTransportLog::Instance().Reset();
    CMtIntf::ResetExceptions();
    SetServerLogCallback(CTransportLog::OnLog);
}

void ServerTest::TearDown()
{
    // Bytes are given back while the server still exists.
    GiveBackData();
    IpcShutdownServer();
    IpcFreeServer();
    // The sink stays until the server is freed, so lines logged during the shutdown are still
    // captured.
    SetServerLogCallback(nullptr);
    m_vecEnv.clear();
    m_pDir.reset();
}

void ServerTest::StartServer(const std::string& strVersion, bool bLowQps)
{
    // A failed ASSERT returns from this method, so listening is not tried after a failed init.
    ASSERT_EQ(InitServer(strVersion, bLowQps), 0);
    ASSERT_EQ(IpcServerListen(ksu::kIpcEndpointName), 0);
}

std::string ServerTest::SocketPath() const { return ksu::IpcEndpointAddress(ksu::kIpcEndpointName); }

void* ServerTest::WaitForConnectId(const std::string& strName)
{
    void* pConnId = nullptr;
    // The condition stores the id it finds, so the wait leaves the result in pConnId. If the wait
    // runs out, the test is marked as failed and null is returned.
    EXPECT_TRUE(WaitUntil([&] { return (pConnId = Events().IdOf(strName)) != nullptr; }));
    return pConnId;
}

void ServerTest::SetEnv(const char* pszName, const std::string& strValue)
{
    m_vecEnv.push_back(std::make_unique<CScopedEnv>(pszName, strValue));
}

// m_nGivenBack is the index of the first event not looked at yet: with 5 events and 3 done, only
// indexes 3 and 4 are visited. It fits the record only while that is not reset in between.
void ServerTest::GiveBackData()
{
    // Works on one snapshot, so an event that arrives during the loop is left for the next call.
    const std::vector<ServerEvent> vecEvent = Events().Events();
    for (size_t i = m_nGivenBack; i < vecEvent.size(); ++i) {
        if (vecEvent[i].kind == ServerEvent::Data || vecEvent[i].kind == ServerEvent::DataEx) {
            IpcServerReleaseData(vecEvent[i].pConnId, static_cast<int>(vecEvent[i].strBytes.size()));
        }
    }
    m_nGivenBack = vecEvent.size();
}

}  // namespace test
}  // namespace norva
