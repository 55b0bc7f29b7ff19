#include "inbound/InboundDecode.h"

#include "JsonTextStart.h"
#include "platform/KsuIpc.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cstddef>
#include <cstdint>

namespace norva {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kVersionOffset = 0;
constexpr size_t kBlockLenOffset = 4;
constexpr size_t kSecondLenOffset = 8;
constexpr int32_t kMaxVersion = 1;
constexpr int kIpcMsgWidth = 1;
constexpr int kPrioWidth = 4;

int32_t ReadInt32Le(const std::string& strFrame, size_t nOffset)
{
    uint32_t nValue = 0;
    for (size_t i = 0; i < sizeof(nValue); ++i) {
        nValue |= static_cast<uint32_t>(static_cast<unsigned char>(strFrame[nOffset + i])) << (8 * i);
    }
    return static_cast<int32_t>(nValue);
}

// The lengths are compared in 64 bits, so 16 + K cannot overflow.
bool IsHeaderValid(const std::string& strFrame)
{
    const int32_t nBlockLen = ReadInt32Le(strFrame, kBlockLenOffset);
    const int32_t nSecondLen = ReadInt32Le(strFrame, kSecondLenOffset);
    const uint64_t nFrameSize = strFrame.size();
    return nBlockLen > 0 && kHeaderSize + static_cast<uint64_t>(nBlockLen) <= nFrameSize && nSecondLen > 0 &&
           static_cast<uint64_t>(nSecondLen) < nFrameSize;
}

// "ipc_msg" is a one-byte boolean on the wire. Any nonzero byte means true: the
// byte is never copied into a bool, where a value other than 0 or 1 is undefined.
void ReadIpcMsgFlag(const CSimpleSerialization& block, IpcMsgInfoEx& msg)
{
    uint8_t nFlag = 0;
    if (block.GetMemberForInteger("ipc_msg", kIpcMsgWidth, &nFlag)) {
        msg.bIpcMsg = nFlag != 0;
    }
}

}  // namespace

int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg)
{
    if (strFrame.size() < kHeaderSize) {
        return PARSE_DATAEX_BAD_LENGTH;
    }
    if (ReadInt32Le(strFrame, kVersionOffset) > kMaxVersion) {
        return PARSE_DATAEX_BAD_VERSION;
    }
    if (!IsHeaderValid(strFrame)) {
        return PARSE_DATAEX_BAD_LENGTH;
    }
    const int32_t nBlockLen = ReadInt32Le(strFrame, kBlockLenOffset);
    CSimpleSerialization block;
    block.Deserialization(strFrame.data() + kHeaderSize, nBlockLen);
    if (!block.GetString("type", msg.strType) || msg.strType.empty()) {
        return PARSE_DATAEX_NO_TYPE;
    }
    ReadIpcMsgFlag(block, msg);
    block.GetMemberForInteger("prio", kPrioWidth, &msg.nPrio);
    block.GetString("obj_id", msg.strObjId);
    msg.strData.assign(strFrame, kHeaderSize + static_cast<size_t>(nBlockLen), std::string::npos);
    msg.bDataEx = true;
    return PARSE_DATAEX_OK;
}

// The text comes from any connected process: the iterative parser keeps the
// call stack flat however deeply the text nests. The reader takes a NUL byte for
// the end of the text, and no JSON text holds one, so a text with one is refused.
// The plain byte stream sees no encoding mark: JsonTextStart alone decides on one.
std::string GetJsonString(const std::string& strText, const std::string& strName)
{
    const size_t nStart = JsonTextStart(strText.data(), strText.size());
    rapidjson::MemoryStream stream(strText.data() + nStart, strText.size() - nStart);
    rapidjson::Document doc;
    doc.ParseStream<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
    if (doc.HasParseError() || !doc.IsObject() || strText.find('\0') != std::string::npos) {
        return std::string();
    }
    const rapidjson::Value key(rapidjson::StringRef(strName.data(), strName.size()));
    const rapidjson::Value::ConstMemberIterator it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString()) {
        return std::string();
    }
    return std::string(it->value.GetString());
}

}  // namespace norva
