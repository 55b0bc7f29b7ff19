/*
 * Writes and parses frames made of a length field, one type byte and the payload. The reader takes
 * input cut at any point: it gathers the length, then the body, keeps what is incomplete for the
 * next call, and passes each whole frame to the sink. Once its status is other than Ok, later
 * input is ignored.
 */
#include "FrameCodec.h"

#include <algorithm>

namespace ksu {

void EncodeFrameHeader(uint8_t nType, size_t nPayload, unsigned char* pOut)
{
    // The length counts the type byte as well: a payload of 5 bytes is written as 6, an empty one
    // as 1.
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

FrameStatus CFrameReader::ReadHeader(const char*& pData, size_t& nLen)
{
    const size_t nTake = std::min(kFrameLengthSize - m_nHeaderHave, nLen);
    std::copy(pData, pData + nTake, m_header + m_nHeaderHave);
    m_nHeaderHave += nTake;
    pData += nTake;
    nLen -= nTake;
    if (m_nHeaderHave < kFrameLengthSize) {
        return FrameStatus::Ok;
    }
    const uint64_t nFrameLen = ReadLe(m_header, kFrameLengthSize);
    if (nFrameLen == 0) {
        return FrameStatus::EmptyFrame;
    }
    // The zero check above keeps this subtraction from wrapping.
    if (nFrameLen - 1 > m_nMaxPayload) {
        return FrameStatus::FrameTooLarge;
    }
    m_nFrameLen = static_cast<size_t>(nFrameLen);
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

FrameStatus CFrameReader::Feed(const char* pData, size_t nLen, IFrameSink& sink)
{
    while (m_status == FrameStatus::Ok && nLen > 0) {
        if (m_nFrameLen == 0) {
            m_status = ReadHeader(pData, nLen);
            continue;
        }
        const char* pFrame = pData;
        // A frame that lies whole in the input goes to the sink without a copy; m_strBody gathers
        // split ones.
        if (m_strBody.empty() && nLen >= m_nFrameLen) {
            pData += m_nFrameLen;
            nLen -= m_nFrameLen;
        } else {
            const size_t nTake = std::min(m_nFrameLen - m_strBody.size(), nLen);
            m_strBody.append(pData, nTake);
            pData += nTake;
            nLen -= nTake;
            if (m_strBody.size() < m_nFrameLen) {
                continue;
            }
            pFrame = m_strBody.data();
        }
        const size_t nFrameLen = m_nFrameLen;
        m_nFrameLen = 0;
        m_nHeaderHave = 0;
        const bool bGoOn = sink.OnFrame(static_cast<uint8_t>(pFrame[0]), pFrame + 1, nFrameLen - 1);
        // Released after OnFrame returns, because pFrame may point into m_strBody.
        ReleaseBody();
        if (!bGoOn) {
            m_status = FrameStatus::Stopped;
        }
    }
    return m_status;
}

}  // namespace ksu
