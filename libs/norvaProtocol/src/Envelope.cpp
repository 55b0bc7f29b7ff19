/*
 * Writes the envelope with a RapidJSON writer and reads it back through a parsed document.
 * DecodeEnvelope checks the root and both members, lets ReadData resolve the data into a local
 * string, and assigns the outputs only when nothing can be refused any more.
 */
#include "norvaProtocol/Envelope.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>

namespace ksu {

namespace {

// The explicit length keeps a NUL character inside the string, which a plain C string would cut
// off.
std::string StringOf(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

// Writes the value out anew instead of slicing the source text, so spacing is lost: {"a": 1}
// becomes {"a":1}.
std::string TextOf(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The data of either form: a string, or the nested object's "data".
bool ReadData(const rapidjson::Value& data, std::string& strData)
{
    if (data.IsString()) {
        strData = StringOf(data);
        return true;
    }
    if (!data.IsObject()) {
        return false;
    }
    // Only one level is opened. An outer data of {"data":"x"} gives x, while {"x":1} is refused
    // because it has no inner "data".
    const auto inner = data.FindMember(kEnvelopeKeyData);
    if (inner == data.MemberEnd()) {
        return false;
    }
    if (inner->value.IsString()) {
        strData = StringOf(inner->value);
        return true;
    }
    if (inner->value.IsObject() || inner->value.IsArray()) {
        strData = TextOf(inner->value);
        return true;
    }
    return false;
}

}  // namespace

std::string EncodeEnvelope(const std::string& strType, const std::string& strData)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(kEnvelopeKeyType);
    writer.String(strType.data(), static_cast<rapidjson::SizeType>(strType.size()));
    writer.Key(kEnvelopeKeyData);
    writer.String(strData.data(), static_cast<rapidjson::SizeType>(strData.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool DecodeEnvelope(const std::string& strText, std::string& strType, std::string& strData)
{
    rapidjson::Document doc;
    doc.Parse(strText.data(), strText.size());
    // The root must be known to be an object before FindMember may be called on it. Text after the
    // object is a parse error too.
    if (doc.HasParseError() || !doc.IsObject()) {
        return false;
    }
    const auto type = doc.FindMember(kEnvelopeKeyType);
    const auto data = doc.FindMember(kEnvelopeKeyData);
    if (type == doc.MemberEnd() || !type->value.IsString() || data == doc.MemberEnd()) {
        return false;
    }
    std::string strRead;
    if (!ReadData(data->value, strRead)) {
        return false;
    }
    strType = StringOf(type->value);
    strData = std::move(strRead);
    return true;
}

}  // namespace ksu
