#include "SendQueue.h"

#include "FrameCodec.h"

#include <algorithm>
#include <cassert>

namespace ksu {

namespace {

constexpr size_t kSpareBuffers = 16;
constexpr size_t kSpareCapacity = 64 * 1024;

void BuildFrame(std::string& strOut, uint8_t nType, const char* pPayload, size_t nPayload,
                size_t nSkip) {
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, nPayload, header);
    strOut.clear();
    if (nSkip < kFrameHeaderSize) {
        strOut.append(reinterpret_cast<const char*>(header) + nSkip, kFrameHeaderSize - nSkip);
        strOut.append(pPayload, nPayload);
    } else {
        strOut.append(pPayload + (nSkip - kFrameHeaderSize), nPayload - (nSkip - kFrameHeaderSize));
    }
}

}  // namespace

std::string CSendQueue::TakeBuffer() {
    if (m_vecSpare.empty()) {
        return std::string();
    }
    std::string strBuffer = std::move(m_vecSpare.back());
    m_vecSpare.pop_back();
    return strBuffer;
}

void CSendQueue::Push(uint8_t nType, const char* pPayload, size_t nPayload, size_t nWritten) {
    assert(nWritten < kFrameHeaderSize + nPayload);
    std::string strFrame = TakeBuffer();
    BuildFrame(strFrame, nType, pPayload, nPayload, nWritten);
    m_nBytes += strFrame.size();
    m_dqFrame.push_back(std::move(strFrame));
}

void CSendQueue::PushFront(uint8_t nType, const char* pPayload, size_t nPayload) {
    assert(m_nFrontWritten == 0);
    std::string strFrame = TakeBuffer();
    BuildFrame(strFrame, nType, pPayload, nPayload, 0);
    m_nBytes += strFrame.size();
    m_dqFrame.push_front(std::move(strFrame));
}

size_t CSendQueue::Gather(SendSlice* pSlices, size_t nMax) const {
    size_t nCount = 0;
    for (auto it = m_dqFrame.begin(); it != m_dqFrame.end() && nCount < nMax; ++it, ++nCount) {
        const size_t nSkip = nCount == 0 ? m_nFrontWritten : 0;
        pSlices[nCount] = SendSlice{it->data() + nSkip, it->size() - nSkip};
    }
    return nCount;
}

void CSendQueue::Consume(size_t nBytes) {
    assert(nBytes <= m_nBytes);
    m_nBytes -= nBytes;
    while (nBytes > 0) {
        std::string& strFront = m_dqFrame.front();
        const size_t nTake = std::min(nBytes, strFront.size() - m_nFrontWritten);
        m_nFrontWritten += nTake;
        nBytes -= nTake;
        if (m_nFrontWritten < strFront.size()) {
            break;
        }
        if (m_vecSpare.size() < kSpareBuffers && strFront.capacity() <= kSpareCapacity) {
            m_vecSpare.push_back(std::move(strFront));
        }
        m_dqFrame.pop_front();
        m_nFrontWritten = 0;
    }
}

void CSendQueue::Clear() {
    m_dqFrame.clear();
    m_vecSpare.clear();
    m_nFrontWritten = 0;
    m_nBytes = 0;
}

}  // namespace ksu
