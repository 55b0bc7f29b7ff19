// Reading the programs' JSON lines in tests.
#ifndef NORVA_TEST_JSON_LINE_H
#define NORVA_TEST_JSON_LINE_H

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace norva {
namespace test {

// HasParseError() is true for a line that is not JSON.
rapidjson::Document ParseJson(const std::string& strLine);
bool IsJsonObject(const std::string& strLine);

// The string member, or nothing when it is absent or not a string.
std::optional<std::string> StringMember(const rapidjson::Value& object, const char* pszKey);
// A byte member as the programs write it: "key" as UTF-8 or "key_b64" as base64.
std::optional<std::string> BytesMember(const rapidjson::Value& object, const std::string& strKey);
std::string Base64Decode(const std::string& strText);

// One statistics line of the hub.
struct StatsLine {
    std::map<std::string, std::string> mapStats;
    std::map<std::string, uint64_t> mapExceptions;

    // A report value as a number; the library leaves zero values out.
    uint64_t Stat(const std::string& strKey) const;
    uint64_t Exception(const std::string& strName) const;
};
std::optional<StatsLine> ParseStatsLine(const std::string& strLine);

}  // namespace test
}  // namespace norva

#endif
