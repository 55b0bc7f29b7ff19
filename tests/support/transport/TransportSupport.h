// Support of the transport's tests: a scratch runtime directory per test, the
// server's callbacks recorded, the transport's log captured, and clients that
// record what they receive.
#ifndef NORVA_TEST_TRANSPORT_SUPPORT_H
#define NORVA_TEST_TRANSPORT_SUPPORT_H

#include "ScopedEnv.h"
#include "ScratchDir.h"
#include "Wait.h"
#include "ksuIpc/TransportClient.h"
#include "platform/KsuIpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norva {
namespace test {

constexpr int kConnectTimeoutMs = 10000;
constexpr const char* kVersion = "{\"version\":1}";

// The total of an exception counter of the metrics library (0 when never counted).
uint64_t ExceptionCount(const std::string& strName);

// Per platform, in linux/ and win32/TransportSupport.cpp: whether the endpoint
// is on the system (the socket file, the pipe); and the last-error code a refused
// send sets (errno, GetLastError) with the codes it sets.
bool EndpointExists();
void ClearLastError();
int LastError();
// This process as a server sees it at the other end: its pid, uid, gid and user
// key (the time of connection left 0).
IpcPeerInfo OwnPeer();

// The endpoint at the fixed name, taking connections and never reading or
// answering: a Unix socket that listens and never accepts, or one pipe instance
// (the only one) that no one serves.
class CSilentEndpoint {
public:
    CSilentEndpoint();
    ~CSilentEndpoint();
    CSilentEndpoint(const CSilentEndpoint&) = delete;
    CSilentEndpoint& operator=(const CSilentEndpoint&) = delete;

private:
    intptr_t m_nHandle;  // the descriptor, or the HANDLE
};

struct SendErrorCodes {
    int nNotConnected;  // unknown or closed connection
    int nTooLarge;      // a count below 0 or over the cap
    int nNoBuffers;     // over the outgoing limit
    int nNoData;        // a count above 0 without bytes
};
extern const SendErrorCodes kSendError;

// IpsServerSendData: 0, or the last-error code the refusal set.
int SendAndLastError(void* pConnId, const char* pData, int nLen);

struct ServerEvent {
    enum Kind { Connect, Disconnect, Data, DataEx, Register };
    Kind kind;
    void* pConnId;
    std::string strBytes;  // the name, or the payload
    std::thread::id thread;
};

// The server's callbacks. They are plain functions, so the record is one per process.
class CServerEvents {
public:
    static CServerEvents& Instance();
    void Reset();
    std::vector<ServerEvent> Events() const;
    std::vector<ServerEvent> EventsOf(void* pConnId) const;
    size_t Count() const;
    // The id of the connection whose HELLO carried this name; null until then.
    void* IdOf(const std::string& strName) const;
    // Runs inside the connection callback (connected), on the transport thread.
    void SetConnectHook(std::function<void(void*)> fnHook);

    static void OnConnect(void* pConnId, bool bConnected, const char* pszName, int nNameLen);
    static void OnData(void* pConnId, const char* pData, int nLen);
    static void OnDataEx(void* pConnId, const char* pData, int nLen);
    static void OnRegister(void* pConnId, const char* pData, int nLen);

private:
    void Add(ServerEvent event);

    mutable std::mutex m_mutex;
    std::vector<ServerEvent> m_vecEvent;
    std::function<void(void*)> m_fnConnectHook;
};

class CTransportLog {
public:
    static CTransportLog& Instance();
    void Reset();
    bool Contains(const std::string& strText) const;
    std::vector<std::string> Lines() const;
    static void OnLog(const char* pszText);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecLine;
};

// Builds a start record with the recording callbacks and hands it to IpcInitServer.
int InitServer(const std::string& strVersion = kVersion, bool bLowQps = false);
// The same with a record size other than the record's own.
int InitServerWithSize(uint16_t nSize);

// What one client received.
class CClientInbox {
public:
    ksu::CTransportClient::MessageCallback MessageCallback();
    ksu::CTransportClient::CloseCallback CloseCallback();
    std::vector<std::string> Messages() const;
    size_t Count() const;
    bool Closed() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecMessage;
    bool m_bClosed = false;
};

// A fresh scratch runtime directory, the log sink, an empty event record and no
// exception counted; the server is shut down and released at tear-down.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Init and listen on the endpoint: both must succeed.
    void StartServer(const std::string& strVersion = kVersion, bool bLowQps = false);
    std::string SocketPath() const;
    CServerEvents& Events() { return CServerEvents::Instance(); }
    CTransportLog& Log() { return CTransportLog::Instance(); }
    // Connects under the name and waits until the server has made its connection
    // callback; returns the connection id.
    // Client: CTransportClient or CIpcTestClient.
    template <class Client>
    void* ConnectClient(Client& client, const std::string& strName, CClientInbox& inbox)
    {
        EXPECT_EQ(client.Connect(ksu::kIpcEndpointName, strName, kConnectTimeoutMs, inbox.MessageCallback(),
                                 inbox.CloseCallback()),
                  0);
        return WaitForConnectId(strName);
    }
    // The id of the connection under the name, once the server has made its callback.
    void* WaitForConnectId(const std::string& strName);
    void SetEnv(const char* pszName, const std::string& strValue);
    // Plays the core: gives back the bytes of every data and extended-data
    // callback of the test not given back yet. Tear-down does it too, since the
    // server's books of held bytes outlive each test.
    void GiveBackData();

    std::unique_ptr<CScratchDir> m_pDir;

private:
    std::vector<std::unique_ptr<CScopedEnv>> m_vecEnv;
    size_t m_nGivenBack = 0;  // events given back so far
};

}  // namespace test
}  // namespace norva

#endif
