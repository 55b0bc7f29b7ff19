/*
 * Turns lines of program output into values a test can compare. Parsing reports bad input through
 * the document's error state, which must be checked before members are read. The member readers
 * return nothing on a missing or mistyped value, and ParseStatsLine accepts a line whole or not at
 * all, so it also serves to pick statistics lines out of other output.
 */
#include "JsonLine.h"

namespace norva {
namespace test {

rapidjson::Document ParseJson(const std::string& strLine)
{
    rapidjson::Document document;
    document.Parse(strLine.c_str(), strLine.size());
    return document;
}

bool IsJsonObject(const std::string& strLine)
{
    const rapidjson::Document document = ParseJson(strLine);
    return !document.HasParseError() && document.IsObject();
}

std::optional<std::string> StringMember(const rapidjson::Value& object, const char* pszKey)
{
    if (!object.IsObject()) {
        return std::nullopt;
    }
    const auto it = object.FindMember(pszKey);
    if (it == object.MemberEnd() || !it->value.IsString()) {
        return std::nullopt;
    }
    // Taking the length from rapidjson keeps NUL bytes that the JSON text held as escapes.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::optional<std::string> BytesMember(const rapidjson::Value& object, const std::string& strKey)
{
    // The plain key wins when both forms are present.
    if (auto strText = StringMember(object, strKey.c_str())) {
        return strText;
    }
    if (auto strB64 = StringMember(object, (strKey + "_b64").c_str())) {
        return Base64Decode(*strB64);
    }
    return std::nullopt;
}

std::string Base64Decode(const std::string& strText)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    uint32_t nBits = 0;
    int nBitCount = 0;
    for (char c : strText) {
        const size_t nIndex = kAlphabet.find(c);
        if (nIndex == std::string::npos) {
            continue;  // padding
        }
        nBits = (nBits << 6) | static_cast<uint32_t>(nIndex);
        nBitCount += 6;
        if (nBitCount >= 8) {
            nBitCount -= 8;
            strOut.push_back(static_cast<char>((nBits >> nBitCount) & 0xFF));
        }
    }
    return strOut;
}

uint64_t StatsLine::Stat(const std::string& strKey) const
{
    const auto it = mapStats.find(strKey);
    // std::stoull throws when the text does not start with a number.
    return it == mapStats.end() ? 0 : std::stoull(it->second);
}

uint64_t StatsLine::Exception(const std::string& strName) const
{
    const auto it = mapExceptions.find(strName);
    return it == mapExceptions.end() ? 0 : it->second;
}

std::optional<StatsLine> ParseStatsLine(const std::string& strLine)
{
    const rapidjson::Document document = ParseJson(strLine);
    // The order matters: operator[] may be used only once HasMember has confirmed the key.
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("stats") ||
        !document.HasMember("exceptions") || !document["stats"].IsObject() || !document["exceptions"].IsObject()) {
        return std::nullopt;
    }
    StatsLine stats;
    for (const auto& member : document["stats"].GetObject()) {
        if (!member.value.IsString()) {
            return std::nullopt;
        }
        stats.mapStats[member.name.GetString()] = member.value.GetString();
    }
    for (const auto& member : document["exceptions"].GetObject()) {
        // Negative numbers and fractions fail this test and reject the whole line.
        if (!member.value.IsUint64()) {
            return std::nullopt;
        }
        stats.mapExceptions[member.name.GetString()] = member.value.GetUint64();
    }
    return stats;
}

}  // namespace test
}  // namespace norva
