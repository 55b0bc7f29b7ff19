// The frames of one connection that the system has not taken yet. Not locked:
// the connection guards it.
#ifndef KSUIPC_SEND_QUEUE_H
#define KSUIPC_SEND_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ksu {

// The most slices one gather write takes: enough to coalesce a burst of frames.
constexpr size_t kMaxSendSlices = 64;

// One piece of a gather write.
struct SendSlice {
    const char* pData;
    size_t nLen;
};

class CSendQueue {
public:
    // Bytes queued and not yet written.
    size_t Bytes() const { return m_nBytes; }
    bool Empty() const { return m_nBytes == 0; }

    // Queues the frame (header and payload in one buffer), less its first nWritten
    // bytes, which the system already took.
    void Push(uint8_t nType, const char* pPayload, size_t nPayload, size_t nWritten = 0);
    // Puts a frame before every other; nothing of the queue may be written yet.
    void PushFront(uint8_t nType, const char* pPayload, size_t nPayload);

    // Fills up to nMax slices with the queued bytes in order; returns how many.
    size_t Gather(SendSlice* pSlices, size_t nMax) const;
    // The system took nBytes from the front.
    void Consume(size_t nBytes);
    void Clear();

private:
    std::string TakeBuffer();

    std::deque<std::string> m_dqFrame;
    size_t m_nFrontWritten = 0;
    size_t m_nBytes = 0;
    std::vector<std::string> m_vecSpare;  // written buffers kept for reuse
};

}  // namespace ksu

#endif
