/*
 * Passes calls on to the connection object it holds, and reaches into that object's members where
 * a test has to step outside the normal exchange. The three typed sends differ only in the frame
 * type they give SendFrame, while SendBytes goes to the stream with no frame type at all. The
 * established and paused flags are changed under m_stateMutex, and raw bytes are written under
 * m_sendMutex.
 */
#include "IpcTestClient.h"

#include <cerrno>
#include <mutex>
#include <utility>

namespace norva {
namespace test {

CIpcTestClient::~CIpcTestClient() { Close(); }

void CIpcTestClient::SetSendTimeout(int nTimeoutMs) { m_connection.m_nSendTimeoutMs = nTimeoutMs; }

int CIpcTestClient::Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                            MessageCallback onMessage, CloseCallback onClose)
{
    return m_connection.Connect(strEndpointName, strClientName, nTimeoutMs, std::move(onMessage), std::move(onClose));
}

std::string CIpcTestClient::Welcome() { return m_connection.Welcome(); }

int CIpcTestClient::SendData(const std::string& strJson) { return SendFrame(ksu::IPC_FRAME_DATA, strJson); }

int CIpcTestClient::SendDataEx(const std::string& strFrame) { return SendFrame(ksu::IPC_FRAME_DATAEX, strFrame); }

int CIpcTestClient::SendRegister(const std::string& strJson) { return SendFrame(ksu::IPC_FRAME_REGISTER, strJson); }

void CIpcTestClient::Close() { m_connection.Close(); }

bool CIpcTestClient::IsConnected() { return m_connection.IsConnected(); }

int CIpcTestClient::ConnectWithoutHello(const std::string& strEndpointName, CloseCallback onClose)
{
    constexpr int kConnectTimeoutMs = 5000;
    const int nError = m_connection.Open(strEndpointName, kConnectTimeoutMs, MessageCallback(), std::move(onClose));
    if (nError == 0) {
        std::lock_guard<std::mutex> lock(m_connection.m_stateMutex);
        // No HELLO was sent, so the flag is set by hand, and only once the open has succeeded.
        m_connection.m_bEstablished = true;
    }
    return nError;
}

int CIpcTestClient::SendFrame(uint8_t nType, const std::string& strPayload)
{
    return m_connection.Send(nType, strPayload);
}

int CIpcTestClient::SendBytes(const std::string& strBytes)
{
    const ksu::SendSlice slice{strBytes.data(), strBytes.size()};
    std::lock_guard<std::mutex> lock(m_connection.m_sendMutex);
    size_t nWritten = 0;
    // The stream pointer is tested and used under one hold of the send mutex; without a stream the
    // result is ENOTCONN.
    return m_connection.m_pStream ? m_connection.m_pStream->WriteAll(&slice, 1, 0, nWritten) : ENOTCONN;
}

void CIpcTestClient::PauseReading(bool bPause)
{
    {
        std::lock_guard<std::mutex> lock(m_connection.m_stateMutex);
        m_connection.m_bPaused = bPause;
    }
    // The lock is already released here, so a thread woken by this can take the mutex at once.
    m_connection.m_stateChanged.notify_all();
}

}  // namespace test
}  // namespace norva
