#include "inbound/InboundDecode.h"

#include "JsonTextStart.h"
#include "norvaProtocol/DataExFrame.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <cstddef>
#include <utility>

namespace norva {

int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg)
{
    ksu::DataExFields fields{std::move(msg.strType), msg.nPrio, std::move(msg.strObjId), msg.bIpcMsg};
    size_t nDataAt = 0;
    const int nResult = ksu::DecodeDataEx(strFrame.data(), strFrame.size(), fields, nDataAt);
    msg.strType = std::move(fields.strType);
    msg.nPrio = fields.nPrio;
    msg.strObjId = std::move(fields.strObjId);
    msg.bIpcMsg = fields.bIpcMsg;
    if (nResult != ksu::DATAEX_OK) {
        return nResult;
    }
    msg.strData.assign(strFrame, nDataAt, std::string::npos);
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
