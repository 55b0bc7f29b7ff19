/*
 * Builds frames for sending and cuts incoming bytes back into frames. Feed alternates between two
 * states: ReadHeader gathers the five header bytes, over several calls if need be, then the
 * payload is passed on from the caller's buffer or collected in m_strBody. The status outlives the
 * call, so after a stop nothing is read until Resume succeeds.
 */
#include "norvaProtocol/FrameCodec.h"

#include <algorithm>

namespace ksu {

void EncodeFrameHeader(uint8_t nType, size_t nPayload, unsigned char* pOut)
{
    // The length includes the type byte: a payload of 10 gives 11, an empty one 1. Only four bytes
    // are written, so nPayload must not exceed 2^32 - 2.
    WriteLe(static_cast<uint64_t>(nPayload) + 1, kFrameLengthSize, pOut);
    pOut[kFrameLengthSize] = nType;
}

std::string EncodeFrame(uint8_t nType, const char* pPayload, size_t nPayload)
{
    std::string strFrame(kFrameHeaderSize + nPayload, '\0');
    EncodeFrameHeader(nType, nPayload, reinterpret_cast<unsigned char*>(&strFrame[0]));
    std::copy(pPayload, pPayload + nPayload, &strFrame[kFrameHeaderSize]);
    return strFrame;
}

CFrameReader::CFrameReader(size_t nMaxPayload) : m_nMaxPayload(nMaxPayload) {}

// The length is judged as soon as its bytes are in, the type once it is too.
FrameStatus CFrameReader::ReadHeader(const char*& pData, size_t& nLen, IFrameSink& sink)
{
    const size_t nTake = std::min(kFrameHeaderSize - m_nHeaderHave, nLen);
    std::copy(pData, pData + nTake, m_header + m_nHeaderHave);
    // Taken before the count grows, so the length is judged once, even when the type byte arrives
    // in a later Feed.
    const bool bHadLength = m_nHeaderHave >= kFrameLengthSize;
    m_nHeaderHave += nTake;
    pData += nTake;
    nLen -= nTake;
    if (!bHadLength && m_nHeaderHave >= kFrameLengthSize) {
        const uint64_t nFrameLen = ReadLe(m_header, kFrameLengthSize);
        if (nFrameLen == 0) {
            return FrameStatus::EmptyFrame;
        }
        // nFrameLen is at least 1 here, so the subtraction cannot wrap. With a cap of 100, 101
        // passes and 102 fails.
        if (nFrameLen - 1 > m_nMaxPayload) {
            return FrameStatus::FrameTooLarge;
        }
        m_nPayload = static_cast<size_t>(nFrameLen - 1);
    }
    if (m_nHeaderHave < kFrameHeaderSize) {
        return FrameStatus::Ok;
    }
    if (!sink.OnHeader(m_header[kFrameLengthSize], m_nPayload)) {
        return FrameStatus::Stopped;
    }
    m_bInBody = true;
    return FrameStatus::Ok;
}

// A large split frame should not pin its buffer for the connection's life.
void CFrameReader::ReleaseBody()
{
    constexpr size_t kKeptCapacity = 64 * 1024;
    if (m_strBody.capacity() > kKeptCapacity) {
        std::string().swap(m_strBody);
    } else {
        m_strBody.clear();
    }
}

void CFrameReader::Resume()
{
    // A refusal in OnHeader leaves m_nHeaderHave at 5, so that stop is final: the next bytes are
    // payload, not a header.
    if (m_status == FrameStatus::Stopped && !m_bInBody && m_nHeaderHave == 0) {
        m_status = FrameStatus::Ok;
    }
}

FrameStatus CFrameReader::Feed(const char* pData, size_t nLen, IFrameSink& sink)
{
    // m_bInBody keeps the loop going without input, so a frame with an empty payload is delivered
    // at once.
    while (m_status == FrameStatus::Ok && (nLen > 0 || m_bInBody)) {
        if (!m_bInBody) {
            m_status = ReadHeader(pData, nLen, sink);
            continue;
        }
        const char* pPayload = pData;
        if (m_strBody.empty() && nLen >= m_nPayload) {
            pData += m_nPayload;
            nLen -= m_nPayload;
        } else {
            if (nLen == 0) {
                break;
            }
            const size_t nTake = std::min(m_nPayload - m_strBody.size(), nLen);
            m_strBody.append(pData, nTake);
            pData += nTake;
            nLen -= nTake;
            if (m_strBody.size() < m_nPayload) {
                continue;
            }
            pPayload = m_strBody.data();
        }
        // Reset before the sink runs, so a stop in OnFrame leaves the reader at a frame boundary,
        // as Resume requires.
        m_bInBody = false;
        m_nHeaderHave = 0;
        const bool bGoOn = sink.OnFrame(m_header[kFrameLengthSize], pPayload, m_nPayload);
        // pPayload may point into m_strBody, so this must follow the sink call.
        ReleaseBody();
        if (!bGoOn) {
            m_status = FrameStatus::Stopped;
        }
    }
    m_nUnread = nLen;
    return m_status;
}

}  // namespace ksu
