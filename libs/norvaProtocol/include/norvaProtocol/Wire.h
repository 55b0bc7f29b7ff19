// The wire format of the hub's endpoint, what the server, its clients, the tools
// and the tests agree on: the endpoint's name, the frames and their limits, the
// extended-data frame, and the little-endian integers all of them are made of.
#ifndef NORVA_PROTOCOL_WIRE_H
#define NORVA_PROTOCOL_WIRE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ksu {

// The one endpoint of the hub, the same for every start.
constexpr const char* kIpcEndpointName = "Norva-<Guid(6F3A2C1E-9B4D-4E7A-8C21-5D0E7B9A3F14)>";

// An unsigned value of nBytes (1 to 8) little-endian bytes.
inline uint64_t ReadLe(const void* pData, size_t nBytes)
{
    const auto* p = static_cast<const unsigned char*>(pData);
    uint64_t nValue = 0;
    for (size_t i = 0; i < nBytes; ++i) {
        nValue |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return nValue;
}

// The low nBytes (1 to 8) of nValue, little-endian, into pOut.
inline void WriteLe(uint64_t nValue, size_t nBytes, void* pOut)
{
    auto* p = static_cast<unsigned char*>(pOut);
    for (size_t i = 0; i < nBytes; ++i) {
        p[i] = static_cast<unsigned char>((nValue >> (8 * i)) & 0xFF);
    }
}

inline void AppendLe(std::string& strOut, uint64_t nValue, size_t nBytes)
{
    const size_t nAt = strOut.size();
    strOut.resize(nAt + nBytes);
    WriteLe(nValue, nBytes, &strOut[nAt]);
}

// A frame, both directions: a 4-byte little-endian length L, then L bytes, one
// type byte and L-1 payload bytes.
constexpr size_t kFrameLengthSize = 4;
// The length field and the type byte: what precedes a payload on the wire.
constexpr size_t kFrameHeaderSize = kFrameLengthSize + 1;

enum IpcFrameType : uint8_t {
    IPC_FRAME_HELLO = 0x01,
    IPC_FRAME_DATA = 0x02,
    IPC_FRAME_DATAEX = 0x03,
    IPC_FRAME_REGISTER = 0x04,
    IPC_FRAME_QUERY = 0x05,  // who is connected: a client name, or empty for all
    IPC_FRAME_PING = 0x06,
    IPC_FRAME_WELCOME = 0x81,
    IPC_FRAME_MESSAGE = 0x82,
    IPC_FRAME_LIST = 0x83,  // the answer to QUERY: a status byte, then text
    IPC_FRAME_PONG = 0x84,
    IPC_FRAME_REGISTER_ANSWER = 0x85,
};

// The status byte of a LIST frame: the text is one JSON object per client and
// line, or why the query was refused.
enum IpcListStatus : uint8_t {
    IPC_LIST_OK = 0,
    IPC_LIST_REFUSED = 1,
};

// A client that has sent PING (payload ignored) gets PONG (empty) for each, and
// an answer for each REGISTER after it; one that never pings gets neither, so a
// client that knows only the first frames never sees them. The answer's payload
// is one IpcRegisterAnswer byte.
enum IpcRegisterAnswer : uint8_t {
    IPC_REGISTER_ACCEPTED = 0,
    IPC_REGISTER_MALFORMED = 1,
    IPC_REGISTER_OVER_LIMIT = 2,
};

// WELCOME: the version text of the start record, then a tail that old clients
// keep as part of that text: a NUL, the tail's version, the hub's payload cap as
// 4 little-endian bytes. A hub whose WELCOME has the tail answers PING and
// REGISTER.
constexpr size_t kWelcomeTailSize = 6;
constexpr uint8_t kWelcomeTailVersion = 1;

inline std::string BuildWelcome(const std::string& strVersion, size_t nMaxPayload)
{
    std::string strWelcome = strVersion;
    strWelcome += '\0';
    strWelcome += static_cast<char>(kWelcomeTailVersion);
    AppendLe(strWelcome, nMaxPayload, 4);
    return strWelcome;
}

struct WelcomeInfo {
    std::string strVersion;
    size_t nMaxPayload = 0;  // 0: a hub without the tail
};

inline WelcomeInfo ReadWelcome(const char* pPayload, size_t nPayload)
{
    const size_t nText = nPayload >= kWelcomeTailSize ? nPayload - kWelcomeTailSize : 0;
    if (nPayload < kWelcomeTailSize || pPayload[nText] != '\0' ||
        static_cast<uint8_t>(pPayload[nText + 1]) != kWelcomeTailVersion) {
        return WelcomeInfo{std::string(pPayload, nPayload), 0};
    }
    return WelcomeInfo{std::string(pPayload, nText), static_cast<size_t>(ReadLe(pPayload + nText + 2, 4))};
}

// The largest payload by default (NORVA_IPC_MAX_FRAME changes it), and at all: a
// payload's length travels as an int to the callbacks, and L as 32 bits.
constexpr size_t kDefaultMaxPayload = 4194304;
constexpr size_t kLargestPayload = INT_MAX - 1;
// The longest name HELLO carries by default (NORVA_IPC_MAX_NAME changes it).
constexpr size_t kDefaultMaxName = 4096;

// An extended-data payload: a header of four 32-bit little-endian fields, the
// key/value block (a CSimpleSerialization) of nBlockLen bytes, then the data.
struct DataExHeader {
    int32_t nVersion;
    int32_t nBlockLen;
    int32_t nSecondLen;
    int32_t nReserved;
};
constexpr size_t kDataExHeaderSize = 16;
// The version clients write; a receiver takes any up to it.
constexpr int32_t kDataExVersion = 1;
// The second length clients write; a receiver checks it against the frame only.
constexpr int32_t kDataExSecondLen = 16;
// The block's entries: "type" (bytes, required), "prio" (integer), "obj_id"
// (bytes) and "ipc_msg" (integer, nonzero for true).
constexpr const char* kDataExKeyType = "type";
constexpr const char* kDataExKeyPrio = "prio";
constexpr const char* kDataExKeyObjId = "obj_id";
constexpr const char* kDataExKeyIpcMsg = "ipc_msg";
constexpr int kDataExPrioWidth = 4;
constexpr int kDataExIpcMsgWidth = 1;

inline void AppendDataExHeader(std::string& strOut, const DataExHeader& header)
{
    for (const int32_t nField : {header.nVersion, header.nBlockLen, header.nSecondLen, header.nReserved}) {
        AppendLe(strOut, static_cast<uint32_t>(nField), sizeof(nField));
    }
}

// pData holds at least kDataExHeaderSize bytes.
inline DataExHeader ReadDataExHeader(const char* pData)
{
    const auto field = [pData](size_t nIndex) {
        return static_cast<int32_t>(static_cast<uint32_t>(ReadLe(pData + nIndex * sizeof(int32_t), sizeof(int32_t))));
    };
    return DataExHeader{field(0), field(1), field(2), field(3)};
}

}  // namespace ksu

#endif
