// The "type" lookup in plain data from a connected process. The first byte gives
// the length of the member name, the rest is the text. A value found is free of
// NUL bytes and is found again when white space follows the text and in a text
// written around it, never once other bytes follow the text. A text that does
// not begin with a byte-order mark gives the same value after one, and none after
// a partial or a doubled one.
#include "JsonTextStart.h"
#include "inbound/InboundDecode.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace norva;

namespace {

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

std::string ObjectWith(const std::string& strName, const std::string& strValue)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(strName.data(), static_cast<rapidjson::SizeType>(strName.size()));
    writer.String(strValue.data(), static_cast<rapidjson::SizeType>(strValue.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0) {
        return 0;
    }
    const char* pszBytes = reinterpret_cast<const char*>(pData);
    const size_t nNameLen = std::min<size_t>(pData[0], nSize - 1);
    const std::string strName(pszBytes + 1, nNameLen);
    const std::string strText(pszBytes + 1 + nNameLen, nSize - 1 - nNameLen);

    const std::string strValue = GetJsonString(strText, strName);
    if (strValue.empty()) {
        return 0;
    }
    Require(strValue.find('\0') == std::string::npos);
    Require(GetJsonString(strText + " \n", strName) == strValue);
    Require(GetJsonString(ObjectWith(strName, strValue), strName) == strValue);
    Require(GetJsonString(strText + "{}", strName).empty());
    Require(GetJsonString(strText + std::string(1, '\0') + "{}", strName).empty());
    if (JsonTextStart(strText.data(), strText.size()) == 0) {
        const std::string strMark = "\xEF\xBB\xBF";
        Require(GetJsonString(strMark + strText, strName) == strValue);
        Require(GetJsonString(strMark + strMark + strText, strName).empty());
        Require(GetJsonString(strMark.substr(0, 2) + strText, strName).empty());
    }
    return 0;
}
