// The frames of one connection that the system has not taken yet. Not locked:
// the connection guards it.
//
// Frames are appended, header and payload together, to one buffer; the front is
// a second buffer that stays put while frames are appended, so the connection can
// write it with its lock released. Both keep their storage, so a connection that
// keeps up allocates nothing per frame.
#ifndef KSUIPC_SEND_QUEUE_H
#define KSUIPC_SEND_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksu {

// The most slices one gather write takes.
constexpr size_t kMaxSendSlices = 64;

// One piece of a gather write.
struct SendSlice {
    const char* pData;
    size_t nLen;
};

class CSendQueue {
public:
    // Bytes queued and not yet written.
    size_t Bytes() const { return m_strFront.size() - m_nFrontWritten + m_strBack.size(); }
    bool Empty() const { return Bytes() == 0; }

    void Push(uint8_t nType, const char* pPayload, size_t nPayload);
    // Puts a frame before every other; nothing of the queue may be written yet.
    void PushFront(uint8_t nType, const char* pPayload, size_t nPayload);
    // Puts what the system did not take of a frame written past the queue, the
    // first nWritten bytes, before every queued frame. The front must be written.
    void PushRest(uint8_t nType, const char* pPayload, size_t nPayload, size_t nWritten);

    // The oldest unwritten bytes, in one slice (empty when the queue is). They stay
    // where they are until consumed or cleared, whatever is pushed meanwhile.
    SendSlice Front();
    // The system took nBytes from the front.
    void Consume(size_t nBytes);
    void Clear();

private:
    // Makes the appended frames the front once the front is written.
    void Advance();

    std::string m_strFront;
    size_t m_nFrontWritten = 0;
    std::string m_strBack;
};

}  // namespace ksu

#endif
