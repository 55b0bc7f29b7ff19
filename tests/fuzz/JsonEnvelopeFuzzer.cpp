// Both JSON wire forms of an outbound message, whatever its type and data. The
// first byte gives the length of the type, the rest is the data. The standard
// envelope reads back as the type and the data; the nested form is one valid
// JSON object with the type, and its data is either the data as a string or the
// data embedded as JSON.
#include "outbound/JsonEnvelope.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

using namespace norva;

namespace {

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

// Exactly one JSON object, every byte read; iterative, as the data picks the depth.
bool ParseObject(const std::string& strText, rapidjson::Document& doc)
{
    rapidjson::MemoryStream stream(strText.data(), strText.size());
    doc.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
    return !doc.HasParseError() && stream.Tell() == strText.size() && doc.IsObject();
}

bool IsString(const rapidjson::Value& value, const std::string& strExpected)
{
    return value.IsString() && std::string(value.GetString(), value.GetStringLength()) == strExpected;
}

// The members, in order, are exactly the names given.
bool HasMembers(const rapidjson::Value& object, std::initializer_list<const char*> lstName)
{
    if (object.MemberCount() != lstName.size()) {
        return false;
    }
    auto it = object.MemberBegin();
    for (const char* pszName : lstName) {
        if (!IsString(it->name, pszName)) {
            return false;
        }
        ++it;
    }
    return true;
}

void CheckEnvelope(const std::string& strType, const std::string& strData)
{
    const std::string strOut = BuildJsonMsg(strType, strData);
    if (strType.empty() || strData.empty()) {
        Require(strOut.empty());
        return;
    }
    rapidjson::Document doc;
    Require(ParseObject(strOut, doc) && HasMembers(doc, {"type", "data"}));
    Require(IsString(doc["type"], strType) && IsString(doc["data"], strData));
}

// s2s_utf8 leaves the bytes as they are on this platform, so the data is compared whole.
void CheckNested(const std::string& strType, const std::string& strData)
{
    const std::string strOut = BuildNestedJsonMsg(strType, strData);
    if (strType.empty() || strData.empty()) {
        Require(strOut.empty());
        return;
    }
    rapidjson::Document doc;
    Require(ParseObject(strOut, doc) && HasMembers(doc, {"type", "data"}));
    Require(IsString(doc["type"], strType));
    const rapidjson::Value& inner = doc["data"];
    Require(inner.IsObject() && HasMembers(inner, {"data"}));
    const rapidjson::Value& data = inner["data"];
    if (data.IsString()) {
        Require(IsString(data, strData));
    } else {
        Require((data.IsObject() && strData[0] == '{') || (data.IsArray() && strData[0] == '['));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0) {
        return 0;
    }
    const char* pszBytes = reinterpret_cast<const char*>(pData);
    const size_t nTypeLen = std::min<size_t>(pData[0], nSize - 1);
    const std::string strType(pszBytes + 1, nTypeLen);
    const std::string strData(pszBytes + 1 + nTypeLen, nSize - 1 - nTypeLen);
    CheckEnvelope(strType, strData);
    CheckNested(strType, strData);
    return 0;
}
