// A connection's read side: bytes in, frames handed over, reading paused and resumed.
#include "Connection.h"

#include "TransportCounters.h"

#include <asio/post.hpp>

namespace ksu {

void PostResumeReading(asio::io_context& io, CConnectionRegistry& registry, const std::vector<uint64_t>& vecId)
{
    for (const uint64_t nId : vecId) {
        asio::post(io, [&registry, nId] {
            const std::shared_ptr<CConnection> pConnection = registry.Find(nId);
            if (pConnection) {
                pConnection->ResumeReading();
            }
        });
    }
}

void CConnection::ResumeReading()
{
    if (!m_bReadPaused || m_bFinished) {
        return;
    }
    m_bReadPaused = false;
    std::string strUnread;
    strUnread.swap(m_strUnread);
    if (TakeInput(strUnread.data(), strUnread.size())) {
        StartReading();
    }
}

bool CConnection::OnReadDone(const asio::error_code& ec, bool bPeerGone, const char* pData, size_t nRead)
{
    if (m_bFinished) {
        return false;
    }
    if (bPeerGone) {
        Finish(true, nullptr);
    } else if (ec) {
        const std::string strWhy = "read failed: " + ec.message();
        Finish(true, strWhy.c_str());
    } else {
        return TakeInput(pData, nRead);
    }
    return false;
}

// Each turn hands over at least one frame, or takes every byte left.
bool CConnection::TakeInput(const char* pData, size_t nLen)
{
    for (;;) {
        size_t nUsed = 0;
        const ProtocolError error = m_protocol.Feed(pData, nLen, nUsed);
        if (error != ProtocolError::None) {
            CloseForError(error);
        }
        if (m_bFinished) {
            return false;
        }
        pData += nUsed;
        nLen -= nUsed;
        PostResumeReading(m_io, m_registry, m_book.SetBuffered(m_nId, m_protocol.Buffered() + nLen));
        if (PauseIfOver()) {
            m_strUnread.assign(pData, nLen);
            return false;
        }
        if (nLen == 0) {
            return true;
        }
    }
}

// A connection stops at the frame that took it over a limit, so it holds at
// most one frame more than its limit, and one read unread.
bool CConnection::PauseIfOver()
{
    if (!m_book.PauseIfOver(m_nId)) {
        return false;
    }
    m_bReadPaused = true;
    return true;
}

void CConnection::CloseForError(ProtocolError error)
{
    if (error == ProtocolError::FrameTooLarge) {
        CountTransportEvent("ipc_frame_too_large");
    } else if (error == ProtocolError::NameTooLong) {
        CountTransportEvent("ipc_name_too_long");
    }
    // A refused name was logged where it was refused, once per thousand: a
    // client may repeat it at will.
    Finish(true, error == ProtocolError::NameRefused ? nullptr : DescribeProtocolError(error));
}

}  // namespace ksu
