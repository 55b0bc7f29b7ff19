// Frames (norvaProtocol/Wire.h) to bytes and back.
#ifndef NORVA_PROTOCOL_FRAME_CODEC_H
#define NORVA_PROTOCOL_FRAME_CODEC_H

#include "norvaProtocol/Wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksu {

// Writes the header of a frame of nPayload bytes into pOut (kFrameHeaderSize bytes).
void EncodeFrameHeader(uint8_t nType, size_t nPayload, unsigned char* pOut);
// A whole frame in one buffer.
std::string EncodeFrame(uint8_t nType, const char* pPayload, size_t nPayload);

// Receives the frames a CFrameReader completes.
class IFrameSink {
public:
    // A frame's type and length, before any of its payload is kept. False
    // refuses it: the reader stops, as after OnFrame.
    virtual bool OnHeader(uint8_t /*nType*/, size_t /*nPayload*/) { return true; }
    // False stops the reader; the rest of the input is left unread.
    virtual bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) = 0;

protected:
    ~IFrameSink() = default;
};

enum class FrameStatus {
    Ok,
    EmptyFrame,     // a length of 0
    FrameTooLarge,  // a length above the payload cap plus the type byte
    Stopped,        // the sink returned false
};

// Cuts a byte stream into frames, however the stream is split. The length is
// judged from the header alone, before any of its payload is kept. A frame that
// arrives whole within one Feed is handed over in place; only a frame split
// across Feeds is gathered, and only as far as its bytes have arrived.
class CFrameReader {
public:
    explicit CFrameReader(size_t nMaxPayload);

    // Hands every frame completed by these bytes to the sink, in order. After a
    // status other than Ok the reader takes no more input and repeats it.
    FrameStatus Feed(const char* pData, size_t nLen, IFrameSink& sink);
    // After Stopped: the bytes of the last Feed left unread.
    size_t Unread() const { return m_nUnread; }
    // After Stopped by the sink at a frame's end: takes input again.
    void Resume();
    // Bytes kept of the frame not yet complete.
    size_t Buffered() const { return m_nHeaderHave + m_strBody.size(); }
    // The cap of the frames whose header has not been read yet; also from a sink.
    void SetMaxPayload(size_t nMaxPayload) { m_nMaxPayload = nMaxPayload; }

private:
    FrameStatus ReadHeader(const char*& pData, size_t& nLen, IFrameSink& sink);
    void ReleaseBody();

    size_t m_nMaxPayload;
    FrameStatus m_status = FrameStatus::Ok;
    size_t m_nUnread = 0;
    unsigned char m_header[kFrameHeaderSize] = {};
    size_t m_nHeaderHave = 0;
    bool m_bInBody = false;  // the header is whole and accepted
    size_t m_nPayload = 0;   // of the frame being read, once its header is whole
    std::string m_strBody;   // payload of a split frame, as far as it arrived
};

}  // namespace ksu

#endif
