// The rules of one server-side connection: HELLO first and once, the frame types a
// client may send, and the order of the callbacks. No I/O: the connection feeds it
// the bytes it reads, on its one transport thread.
#ifndef KSUIPC_CONNECTION_PROTOCOL_H
#define KSUIPC_CONNECTION_PROTOCOL_H

#include "norvaProtocol/FrameCodec.h"
#include "ServerConfig.h"

#include <string>

namespace ksu {

enum class ProtocolError {
    None,
    EmptyFrame,
    FrameTooLarge,
    UnknownType,
    ServerSideType,
    BeforeHello,
    SecondHello,
    HelloTimeout,
    NameTooLong,
    NameRefused,
};

// One line's worth of why a connection was closed.
const char* DescribeProtocolError(ProtocolError error);

// Called by the core inside the registration callback of that connection, on its
// thread: the answer the client gets (IPC_REGISTER_ACCEPTED when not called).
void SetRegisterVerdict(void* pConnId, uint8_t nVerdict);

// The connection that runs the protocol.
class IProtocolOwner {
public:
    // A HELLO was accepted and its connection callback has returned.
    virtual void SendWelcome() = 0;
    // A data or extended-data callback of nLen bytes is about to run. False: no
    // frame after it is to be handed over before the connection reads on.
    virtual bool HandingOver(size_t nLen) = 0;
    // A small frame of the protocol's own to the client: PONG, a REGISTER's answer.
    virtual void SendReply(uint8_t nType, const char* pPayload, size_t nPayload) = 0;
    // Whether the peer may take the name; a refusal is logged and counted there.
    virtual bool AdmitsName(const std::string& strName) = 0;
    // A list query after HELLO.
    virtual void OnQuery(const char* pArg, size_t nLen) = 0;

protected:
    ~IProtocolOwner() = default;
};

struct ProtocolLimits {
    size_t nMaxPayload;  // of any frame
    size_t nMaxName;     // of the name HELLO carries
};

class CConnectionProtocol : private IFrameSink {
public:
    CConnectionProtocol(const ServerCallbacks& callbacks, void* pConnId, const ProtocolLimits& limits,
                        IProtocolOwner& owner);

    // Runs the callbacks of every frame these bytes complete, up to the frame
    // after which the owner said to stop; nUsed tells how far that was (the rest
    // is to be fed again later). After an error the connection must be closed;
    // nothing more is read.
    ProtocolError Feed(const char* pData, size_t nLen, size_t& nUsed);
    // Bytes kept of a frame not yet complete.
    size_t Buffered() const { return m_reader.Buffered(); }
    // The HELLO deadline passed: an error unless HELLO has come.
    ProtocolError HelloDeadlinePassed() const;
    // The connection ended. Makes the disconnect callback once, when HELLO had
    // come and bNotify is set (a shutdown closes without one).
    void Closed(bool bNotify);
    bool HasHello() const { return m_state == State::Open; }

private:
    enum class State { AwaitHello, Open, Closed };

    // Judges a frame by its header alone, before its payload is kept.
    bool OnHeader(uint8_t nType, size_t nPayload) override;
    ProtocolError CheckHeader(uint8_t nType, size_t nPayload) const;
    bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) override;
    void AcceptHello(const char* pName, size_t nName);
    void HandleRegister(const char* pPayload, size_t nPayload);

    ServerCallbacks m_callbacks;
    void* m_pConnId;
    size_t m_nMaxName;
    IProtocolOwner& m_owner;
    CFrameReader m_reader;
    State m_state = State::AwaitHello;
    bool m_bPinged = false;  // the client knows PONG and the REGISTER answer
    ProtocolError m_error = ProtocolError::None;
    std::string m_strName;
};

}  // namespace ksu

#endif
