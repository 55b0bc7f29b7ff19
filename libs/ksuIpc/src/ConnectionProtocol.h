// The rules of one server-side connection: HELLO first and once, the frame types a
// client may send, and the order of the callbacks. No I/O: the connection feeds it
// the bytes it reads, on its one transport thread.
#ifndef KSUIPC_CONNECTION_PROTOCOL_H
#define KSUIPC_CONNECTION_PROTOCOL_H

#include "FrameCodec.h"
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

// The connection that runs the protocol.
class IProtocolOwner {
public:
    // A HELLO was accepted and its connection callback has returned.
    virtual void SendWelcome() = 0;
    // A data or extended-data callback of nLen bytes is about to run.
    virtual void HandingOver(size_t nLen) = 0;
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

    // Runs the callbacks of every frame these bytes complete. After an error the
    // connection must be closed; nothing more is read.
    ProtocolError Feed(const char* pData, size_t nLen);
    // The HELLO deadline passed: an error unless HELLO has come.
    ProtocolError HelloDeadlinePassed() const;
    // The connection ended. Makes the disconnect callback once, when HELLO had
    // come and bNotify is set (a shutdown closes without one).
    void Closed(bool bNotify);
    bool HasHello() const { return m_state == State::Open; }

private:
    enum class State { AwaitHello, Open, Closed };

    bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) override;
    ProtocolError HandleFrame(uint8_t nType, const char* pPayload, size_t nPayload);
    void AcceptHello(const char* pName, size_t nName);

    ServerCallbacks m_callbacks;
    void* m_pConnId;
    size_t m_nMaxName;
    IProtocolOwner& m_owner;
    CFrameReader m_reader;
    State m_state = State::AwaitHello;
    ProtocolError m_error = ProtocolError::None;
    std::string m_strName;
};

}  // namespace ksu

#endif
