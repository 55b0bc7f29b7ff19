#include "inbound/InboundDecode.h"

#include "JsonTextStart.h"
#include "norvaProtocol/Wire.h"
#include "platform/KsuIpc.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cstddef>
#include <cstdint>

namespace norva {

namespace {

// The lengths are compared in 64 bits, so 16 + K cannot overflow.
bool IsHeaderValid(const ksu::DataExHeader& header, size_t nFrameSize)
{
    return header.nBlockLen > 0 && ksu::kDataExHeaderSize + static_cast<uint64_t>(header.nBlockLen) <= nFrameSize &&
           header.nSecondLen > 0 && static_cast<uint64_t>(header.nSecondLen) < nFrameSize;
}

// "ipc_msg" is a one-byte boolean on the wire. Any nonzero byte means true: the
// byte is never copied into a bool, where a value other than 0 or 1 is undefined.
void ReadIpcMsgFlag(const CSimpleSerialization& block, IpcMsgInfoEx& msg)
{
    uint8_t nFlag = 0;
    if (block.GetMemberForInteger(ksu::kDataExKeyIpcMsg, ksu::kDataExIpcMsgWidth, &nFlag)) {
        msg.bIpcMsg = nFlag != 0;
    }
}

}  // namespace

int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg)
{
    if (strFrame.size() < ksu::kDataExHeaderSize) {
        return PARSE_DATAEX_BAD_LENGTH;
    }
    const ksu::DataExHeader header = ksu::ReadDataExHeader(strFrame.data());
    if (header.nVersion > ksu::kDataExVersion) {
        return PARSE_DATAEX_BAD_VERSION;
    }
    if (!IsHeaderValid(header, strFrame.size())) {
        return PARSE_DATAEX_BAD_LENGTH;
    }
    CSimpleSerialization block;
    block.Deserialization(strFrame.data() + ksu::kDataExHeaderSize, header.nBlockLen);
    if (!block.GetString(ksu::kDataExKeyType, msg.strType) || msg.strType.empty()) {
        return PARSE_DATAEX_NO_TYPE;
    }
    ReadIpcMsgFlag(block, msg);
    block.GetMemberForInteger(ksu::kDataExKeyPrio, ksu::kDataExPrioWidth, &msg.nPrio);
    block.GetString(ksu::kDataExKeyObjId, msg.strObjId);
    msg.strData.assign(strFrame, ksu::kDataExHeaderSize + static_cast<size_t>(header.nBlockLen), std::string::npos);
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
