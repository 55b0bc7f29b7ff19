// A client connection: one m_reader thread cuts the stream into frames, takes the
// WELCOME and hands each MESSAGE to the callback; senders write whole frames
// under one lock.
#ifndef KSUIPC_CLIENT_IMPL_H
#define KSUIPC_CLIENT_IMPL_H

#include "ClientStream.h"
#include "FrameCodec.h"
#include "ksuIpc/IpcClient.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ksu {

struct CIpcClient::CImpl final : private IFrameSink {
    int Open(const std::string& strEndpointName, int nTimeoutMs, MessageCallback onMessage, CloseCallback onClose);
    int AwaitWelcome(std::chrono::steady_clock::time_point deadline);
    int AwaitList(std::chrono::steady_clock::time_point deadline, std::string& strText);
    int Send(uint8_t nType, const std::string& strPayload);
    void Close();
    void ReadLoop(size_t nMaxPayload);
    bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) override;

    std::unique_ptr<IClientStream> m_pStream;  // set between Open and Close
    std::thread m_reader;
    MessageCallback m_onMessage;
    CloseCallback m_onClose;

    std::mutex m_sendMutex;  // guards m_pStream's writes and its reset

    std::mutex m_stateMutex;  // guards the fields below
    std::condition_variable m_stateChanged;
    bool m_bOpen = false;  // the reader runs or has not been joined yet
    bool m_bWelcome = false;
    bool m_bEnded = false;
    bool m_bClosing = false;
    bool m_bEstablished = false;  // the close callback is due when the stream ends
    bool m_bPaused = false;       // the reader takes no bytes meanwhile
    std::string m_strWelcome;
    bool m_bListCame = false;  // a LIST frame answered the last query
    std::string m_strList;     // its payload, status byte first
};

}  // namespace ksu

#endif
