// A connection's protocol state: the bytes it reads fed to the frame reader, the
// HELLO deadline, the close.
#include "ConnectionProtocol.h"

#include "ksuIpc/TransportClient.h"

namespace ksu {

const char* DescribeProtocolError(ProtocolError error)
{
    switch (error) {
    case ProtocolError::None: return "no error";
    case ProtocolError::EmptyFrame: return "frame length 0";
    case ProtocolError::FrameTooLarge: return "frame length over the cap";
    case ProtocolError::UnknownType: return "unknown frame type";
    case ProtocolError::ServerSideType: return "frame type the server sends, not a client";
    case ProtocolError::BeforeHello: return "frame before HELLO";
    case ProtocolError::SecondHello: return "second HELLO";
    case ProtocolError::HelloTimeout: return "no HELLO in time";
    case ProtocolError::NameTooLong: return "HELLO name over the cap";
    case ProtocolError::NameRefused: return "HELLO name refused by the policy";
    }
    return "protocol error";
}

CConnectionProtocol::CConnectionProtocol(const ServerCallbacks& callbacks, void* pConnId, const ProtocolLimits& limits,
                                         IProtocolOwner& owner)
    : m_callbacks(callbacks), m_pConnId(pConnId), m_nMaxName(limits.nMaxName), m_owner(owner),
      m_reader(limits.nMaxPayload)
{}

// The reader calls back into OnHeader and OnFrame while it runs, and they leave their verdict in
// m_error. All bytes count as used unless the owner asked for a stop, so after an error or a close
// the caller has nothing left to feed.
ProtocolError CConnectionProtocol::Feed(const char* pData, size_t nLen, size_t& nUsed)
{
    nUsed = nLen;
    if (m_state == State::Closed) {
        return m_error;
    }
    switch (m_reader.Feed(pData, nLen, *this)) {
    case FrameStatus::Ok: break;
    case FrameStatus::Stopped:
        // Stopped without an error means the owner wants a pause. Of 100 bytes with 40 unread,
        // nUsed becomes 60 and the caller feeds the last 40 again; Resume readies the reader for
        // that.
        if (m_error == ProtocolError::None) {
            nUsed = nLen - m_reader.Unread();
            m_reader.Resume();
        }
        break;
    case FrameStatus::EmptyFrame: m_error = ProtocolError::EmptyFrame; break;
    case FrameStatus::FrameTooLarge: m_error = ProtocolError::FrameTooLarge; break;
    }
    return m_error;
}

ProtocolError CConnectionProtocol::HelloDeadlinePassed() const
{
    // A deadline that fires after the close yields no error either, since the state is then
    // Closed.
    return m_state == State::AwaitHello ? ProtocolError::HelloTimeout : ProtocolError::None;
}

void CConnectionProtocol::Closed(bool bNotify)
{
    // Remembered before the state changes. As the state is Closed by the time the callback runs, a
    // second call, even from inside it, makes no further callback.
    const bool bWasOpen = m_state == State::Open;
    m_state = State::Closed;
    if (bWasOpen && bNotify && m_callbacks.pfnConnect != nullptr) {
        m_callbacks.pfnConnect(m_pConnId, false, m_strName.c_str(), static_cast<int>(m_strName.size()));
    }
}

// The header has passed CheckHeader.

}  // namespace ksu
