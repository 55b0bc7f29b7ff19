// Each frame the reader finds: its header checked against the connection's state,
// its payload handed to the core's callback or answered here.
#include "ConnectionProtocol.h"

#include "ksuIpc/TransportClient.h"

namespace ksu {

namespace {

void CallData(PFN_IpcData pfn, void* pConnId, const char* pPayload, size_t nPayload)
{
    if (pfn != nullptr) {
        pfn(pConnId, pPayload, static_cast<int>(nPayload));
    }
}

// The core gives back what it was handed, so a callback it has not set hands
// nothing. True when the owner may take the next frame.
bool HandOverData(PFN_IpcData pfn, void* pConnId, const char* pPayload, size_t nPayload, IProtocolOwner& owner)
{
    // The owner hears of the bytes before the callback runs, so before the core can give any of
    // them back. A false answer does not hold back this frame, only those after it.
    const bool bGoOn = pfn == nullptr || owner.HandingOver(nPayload);
    CallData(pfn, pConnId, pPayload, nPayload);
    return bGoOn;
}

bool IsServerSideType(uint8_t nType)
{
    return nType == IPC_FRAME_WELCOME || nType == IPC_FRAME_MESSAGE || nType == IPC_FRAME_LIST ||
           nType == IPC_FRAME_PONG || nType == IPC_FRAME_REGISTER_ANSWER;
}

// The range takes every value from HELLO to QUERY, and OnFrame treats the ones it has no case for
// as REGISTER. A new type inside the range therefore needs its own case there.
bool IsClientType(uint8_t nType)
{
    return (nType >= IPC_FRAME_HELLO && nType <= IPC_FRAME_QUERY) || nType == IPC_FRAME_PING;
}

// The connection whose registration callback runs on this thread, and its verdict.
thread_local void* t_pVerdictConn = nullptr;
thread_local uint8_t t_nVerdict = IPC_REGISTER_ACCEPTED;

}  // namespace

// Has an effect only on the thread that is inside HandleRegister for this same connection; any
// other call is ignored. The last of several calls wins.
void SetRegisterVerdict(void* pConnId, uint8_t nVerdict)
{
    if (pConnId != nullptr && pConnId == t_pVerdictConn) {
        t_nVerdict = nVerdict;
    }
}

// A false return stops the reader, and Feed then returns the error left here.
bool CConnectionProtocol::OnHeader(uint8_t nType, size_t nPayload)
{
    m_error = CheckHeader(nType, nPayload);
    return m_error == ProtocolError::None;
}

// Server-side types are tested first, as they would otherwise come out as UnknownType. With a name
// cap of 64, a HELLO of 64 bytes passes and one of 65 is refused before its payload is kept.
ProtocolError CConnectionProtocol::CheckHeader(uint8_t nType, size_t nPayload) const
{
    if (IsServerSideType(nType)) {
        return ProtocolError::ServerSideType;
    }
    if (!IsClientType(nType)) {
        return ProtocolError::UnknownType;
    }
    if (nType == IPC_FRAME_HELLO) {
        if (m_state != State::AwaitHello) {
            return ProtocolError::SecondHello;
        }
        return nPayload > m_nMaxName ? ProtocolError::NameTooLong : ProtocolError::None;
    }
    return m_state == State::Open ? ProtocolError::None : ProtocolError::BeforeHello;
}

bool CConnectionProtocol::OnFrame(uint8_t nType, const char* pPayload, size_t nPayload)
{
    bool bGoOn = true;
    switch (nType) {
    case IPC_FRAME_HELLO:
        // A refused name leaves the state at AwaitHello, so the core gets neither a connect
        // callback nor, at the close, a disconnect one.
        if (!m_owner.AdmitsName(std::string(pPayload, nPayload))) {
            m_error = ProtocolError::NameRefused;
            return false;
        }
        AcceptHello(pPayload, nPayload);
        break;
    case IPC_FRAME_DATA: bGoOn = HandOverData(m_callbacks.pfnData, m_pConnId, pPayload, nPayload, m_owner); break;
    case IPC_FRAME_DATAEX: bGoOn = HandOverData(m_callbacks.pfnDataEx, m_pConnId, pPayload, nPayload, m_owner); break;
    case IPC_FRAME_PING:
        m_bPinged = true;
        m_owner.SendReply(IPC_FRAME_PONG, "", 0);
        break;
    case IPC_FRAME_QUERY: m_owner.OnQuery(pPayload, nPayload); break;
    default: HandleRegister(pPayload, nPayload); break;
    }
    return bGoOn;
}

void CConnectionProtocol::HandleRegister(const char* pPayload, size_t nPayload)
{
    t_pVerdictConn = m_pConnId;
    // Reset for each REGISTER, so a callback that is unset or sets no verdict means accepted,
    // whatever the previous one on this thread was.
    t_nVerdict = IPC_REGISTER_ACCEPTED;
    CallData(m_callbacks.pfnRegister, m_pConnId, pPayload, nPayload);
    t_pVerdictConn = nullptr;
    // A client that has sent no PING before its REGISTER gets no answer, as it may not know the
    // frame type.
    if (m_bPinged) {
        const char nVerdict = static_cast<char>(t_nVerdict);
        m_owner.SendReply(IPC_FRAME_REGISTER_ANSWER, &nVerdict, 1);
    }
}

void CConnectionProtocol::AcceptHello(const char* pName, size_t nName)
{
    // Kept as a copy because Closed reports the same name again long after this payload is gone.
    m_strName.assign(pName, nName);
    // Open before the callback, so a close from inside it still makes the matching disconnect
    // callback. WELCOME goes out last, when the core already knows the connection.
    m_state = State::Open;
    if (m_callbacks.pfnConnect != nullptr) {
        m_callbacks.pfnConnect(m_pConnId, true, m_strName.c_str(), static_cast<int>(m_strName.size()));
    }
    m_owner.SendWelcome();
}

}  // namespace ksu
