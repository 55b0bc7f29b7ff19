// A client that tests drive past the protocol: the transport's own connection
// underneath (built with the transport's objects, so nothing of it ships), with
// what CTransportClient offers that the tests use, and more.
#ifndef NORVA_TEST_IPC_TEST_CLIENT_H
#define NORVA_TEST_IPC_TEST_CLIENT_H

#include "ClientImpl.h"

#include <cstdint>
#include <string>

namespace norva {
namespace test {

class CIpcTestClient {
public:
    using MessageCallback = ksu::CTransportClient::MessageCallback;
    using CloseCallback = ksu::CTransportClient::CloseCallback;

    CIpcTestClient() = default;
    ~CIpcTestClient();  // closes
    CIpcTestClient(const CIpcTestClient&) = delete;
    CIpcTestClient& operator=(const CIpcTestClient&) = delete;

    // As CTransportClient's namesakes.
    void SetSendTimeout(int nTimeoutMs);
    int Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                MessageCallback onMessage, CloseCallback onClose = {});
    std::string Welcome();
    int SendData(const std::string& strJson);
    int SendDataEx(const std::string& strFrame);
    int SendRegister(const std::string& strJson);
    void Close();
    bool IsConnected();

    // Connects without sending HELLO; the close callback runs as after Connect.
    int ConnectWithoutHello(const std::string& strEndpointName, CloseCallback onClose = {});
    // Any frame, or any bytes, as they are.
    int SendFrame(uint8_t nType, const std::string& strPayload);
    int SendBytes(const std::string& strBytes);
    // Stops and resumes reading from the stream: a slow reader.
    void PauseReading(bool bPause);

private:
    ksu::CTransportClient::CImpl m_connection;
};

}  // namespace test
}  // namespace norva

#endif
