/*
 * Queues encoded frames as plain bytes in two strings: Push appends to the back one, while Front
 * and Consume work through the front one by an offset. When the front is used up, Advance swaps
 * the two. Frame boundaries are not kept, so a write may end anywhere, even inside a header.
 */
#include "SendQueue.h"

#include "norvaProtocol/FrameCodec.h"

#include <algorithm>
#include <cassert>

namespace ksu {

namespace {

// A buffer that grew past this for a burst is released once written, so an idle
// connection does not pin it.
constexpr size_t kKeptCapacity = 256 * 1024;

void ReleaseIfLarge(std::string& strBuffer)
{
    if (strBuffer.capacity() > kKeptCapacity) {
        std::string().swap(strBuffer);
    } else {
        strBuffer.clear();
    }
}

}  // namespace

void CSendQueue::Push(uint8_t nType, const char* pPayload, size_t nPayload)
{
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, nPayload, header);
    m_strBack.append(reinterpret_cast<const char*>(header), kFrameHeaderSize);
    m_strBack.append(pPayload, nPayload);
}

void CSendQueue::PushFront(uint8_t nType, const char* pPayload, size_t nPayload)
{
    // Once part of the front is written, inserting at 0 would put this frame inside another one.
    // The payload is inserted first and the header second, both at 0, so the header ends up before
    // it.
    assert(m_nFrontWritten == 0);
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, nPayload, header);
    m_strFront.insert(0, pPayload, nPayload);
    m_strFront.insert(0, reinterpret_cast<const char*>(header), kFrameHeaderSize);
}

void CSendQueue::PushRest(uint8_t nType, const char* pPayload, size_t nPayload, size_t nWritten)
{
    assert(m_nFrontWritten == m_strFront.size() && nWritten < kFrameHeaderSize + nPayload);
    unsigned char header[kFrameHeaderSize];
    EncodeFrameHeader(nType, nPayload, header);
    m_strFront.clear();
    m_nFrontWritten = 0;
    if (nWritten < kFrameHeaderSize) {
        m_strFront.append(reinterpret_cast<const char*>(header) + nWritten, kFrameHeaderSize - nWritten);
        m_strFront.append(pPayload, nPayload);
    } else {
        // With a payload of 10 bytes and nWritten 3 past the header, the last 7 payload bytes are
        // queued.
        m_strFront.append(pPayload + (nWritten - kFrameHeaderSize), kFrameHeaderSize + nPayload - nWritten);
    }
}

void CSendQueue::Advance()
{
    if (m_nFrontWritten < m_strFront.size()) {
        return;
    }
    ReleaseIfLarge(m_strFront);
    m_nFrontWritten = 0;
    // The emptied front becomes the new back, which is how the storage is reused. With an empty
    // back, both stay empty.
    m_strFront.swap(m_strBack);
}

SendSlice CSendQueue::Front()
{
    Advance();
    return SendSlice{m_strFront.data() + m_nFrontWritten, m_strFront.size() - m_nFrontWritten};
}

void CSendQueue::Consume(size_t nBytes)
{
    assert(nBytes <= Bytes());
    // One write may cover both buffers: with 10 bytes left in front, 30 in back and nBytes 25, the
    // first pass takes 10, the swap follows, and the second takes 15. Beyond Bytes() nTake would
    // stay 0 and the loop would not end.
    while (nBytes > 0) {
        Advance();
        const size_t nTake = std::min(nBytes, m_strFront.size() - m_nFrontWritten);
        m_nFrontWritten += nTake;
        nBytes -= nTake;
    }
    Advance();
}

void CSendQueue::Clear()
{
    // Swapping with a temporary frees the storage, which clear() would keep.
    std::string().swap(m_strFront);
    std::string().swap(m_strBack);
    m_nFrontWritten = 0;
}

}  // namespace ksu
