// A client connection: one reader cuts the stream into frames, takes the
// WELCOME and hands each MESSAGE to the callback: the m_reader thread, or the
// owner's thread through Pump. Senders write whole frames under one lock.
#ifndef KSUIPC_CLIENT_IMPL_H
#define KSUIPC_CLIENT_IMPL_H

#include "ClientStream.h"
#include "norvaProtocol/FrameCodec.h"
#include "ksuIpc/TransportClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksu {

// CTransportClient forwards to it; a client built with the transport's objects may
// also drive one itself, past the protocol.
struct CTransportClient::CImpl final : private IFrameSink {
    // Open, HELLO and WELCOME within nTimeoutMs; closed again on an error.
    int Connect(const std::string& strEndpointName, const std::string& strClientName, int nTimeoutMs,
                MessageCallback onMessage, CloseCallback onClose);
    int Open(const std::string& strEndpointName, int nTimeoutMs, MessageCallback onMessage, CloseCallback onClose);
    template <class Done>
    void WaitReading(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline, bool bRead,
                     Done done);
    int AwaitWelcome(std::chrono::steady_clock::time_point deadline);
    // bRead: without a reader thread, reads while it waits.
    int AwaitList(std::chrono::steady_clock::time_point deadline, bool bRead, std::string& strText);
    int Send(uint8_t nType, const std::string& strPayload);
    void Close();
    std::string Welcome();
    bool IsConnected();
    void ReadLoop();
    // One read, waiting up to nWaitMs, and the frames it completes: false once
    // the stream has ended.
    bool PumpOnce(int nWaitMs);
    // The reader's end: true when the close callback is due.
    bool MarkEnded();
    bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) override;
    void TakeWelcome(const char* pPayload, size_t nPayload);

    std::unique_ptr<IClientStream> m_pStream;  // set between Open and Close
    std::thread m_reader;
    MessageCallback m_onMessage;
    CloseCallback m_onClose;
    AnswerCallback m_onAnswer;
    int m_nSendTimeoutMs = 0;
    bool m_bOwnReader = true;                      // a thread of its own, else Pump
    std::atomic<size_t> m_nMaxPayload{0};          // of every frame, both ways
    std::unique_ptr<CFrameReader> m_pFrameReader;  // the reader's own
    std::vector<char> m_vecReadBuffer;             // the same
    std::atomic<int64_t> m_nLastReceived{0};       // steady clock, of the last frame

    std::mutex m_sendMutex;  // guards m_pStream's writes and its reset

    std::mutex m_stateMutex;  // guards the fields below
    std::condition_variable m_stateChanged;
    bool m_bOpen = false;  // the reader runs or has not been joined yet
    bool m_bWelcome = false;
    bool m_bEnded = false;
    bool m_bClosing = false;
    bool m_bEstablished = false;  // the close callback is due when the stream ends
    bool m_bPaused = false;       // the reader takes no bytes meanwhile
    bool m_bAborted = false;      // no Connect waits any more, none will
    bool m_bWriteFailed = false;  // a write error ended the stream
    bool m_bHubAnswers = false;
    std::string m_strWelcome;
    bool m_bListCame = false;  // a LIST frame answered the last query
    std::string m_strList;     // its payload, status byte first
};

}  // namespace ksu

#endif
