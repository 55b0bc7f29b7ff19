/*
 * Reaches into the client's implementation so that tests can connect without the handshake, send
 * raw frames or bytes, and hold back the reader.
 */
#include "IpcTestClient.h"

#include "ClientImpl.h"

#include <cerrno>
#include <mutex>

namespace ksu {

int CIpcTestClient::ConnectWithoutHello(const std::string& strEndpointName, CloseCallback onClose)
{
    constexpr int kConnectTimeoutMs = 5000;
    CImpl& impl = Impl();
    const int nError = impl.Open(strEndpointName, kConnectTimeoutMs, MessageCallback(), std::move(onClose));
    if (nError == 0) {
        // No handshake follows, so the connection is marked established by hand.
        std::lock_guard<std::mutex> lock(impl.m_stateMutex);
        impl.m_bEstablished = true;
    }
    return nError;
}

int CIpcTestClient::SendFrame(uint8_t nType, const std::string& strPayload) { return Impl().Send(nType, strPayload); }

int CIpcTestClient::SendBytes(const std::string& strBytes)
{
    CImpl& impl = Impl();
    const SendSlice slice{strBytes.data(), strBytes.size()};
    // Held across the stream check and the write, so bytes do not interleave with those of another
    // holder of this mutex.
    std::lock_guard<std::mutex> lock(impl.m_sendMutex);
    size_t nWritten = 0;
    return impl.m_pStream ? impl.m_pStream->WriteAll(&slice, 1, 0, nWritten) : ENOTCONN;
}

void CIpcTestClient::PauseReading(bool bPause)
{
    CImpl& impl = Impl();
    {
        std::lock_guard<std::mutex> lock(impl.m_stateMutex);
        impl.m_bPaused = bPause;
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    impl.m_stateChanged.notify_all();
}

}  // namespace ksu
