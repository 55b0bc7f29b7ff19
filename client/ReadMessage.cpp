// The two forms of a routed message that a client reads into type and data.
#include "norvaIpc/IpcClient.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace norva {

namespace {

std::string StringOf(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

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
    const auto inner = data.FindMember("data");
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

bool CHubClient::ReadMessage(const std::string& strPayload, HubMessage& message)
{
    rapidjson::Document doc;
    doc.Parse(strPayload.data(), strPayload.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        return false;
    }
    const auto type = doc.FindMember("type");
    const auto data = doc.FindMember("data");
    if (type == doc.MemberEnd() || !type->value.IsString() || data == doc.MemberEnd()) {
        return false;
    }
    std::string strData;
    if (!ReadData(data->value, strData)) {
        return false;
    }
    message.strType = StringOf(type->value);
    message.strData = std::move(strData);
    return true;
}

}  // namespace norva
