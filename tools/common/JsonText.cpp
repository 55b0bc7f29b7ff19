/*
 * Turns byte strings into JSON members and whole output lines. WriteBytesMember asks IsValidUtf8
 * about the value alone: valid text is written as it is, other bytes go through Base64Encode under
 * a changed key. WriteStdoutLine is separate from both and shares one lock among its callers.
 */
#include "JsonText.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>

#include <cstdio>
#include <mutex>

namespace norva {
namespace tools {

namespace {

// RapidJSON's validator wants somewhere to copy the checked code units to.
struct DiscardStream {
    // Validation only needs the verdict, so the code units are dropped.
    void Put(char) {}
};

}  // namespace

bool IsValidUtf8(const std::string& strBytes)
{
    rapidjson::MemoryStream input(strBytes.data(), strBytes.size());
    DiscardStream output;
    // Validate consumes one code point per call, so the loop goes by position: a NUL byte inside
    // the string doesn't end it, and empty input is valid.
    while (input.Tell() < strBytes.size()) {
        if (!rapidjson::UTF8<char>::Validate(input, output)) {
            return false;
        }
    }
    return true;
}

std::string Base64Encode(const std::string& strBytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    strOut.reserve((strBytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < strBytes.size(); i += 3) {
        const size_t nLeft = strBytes.size() - i;
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // upper bits.
        uint32_t nGroup = static_cast<uint32_t>(static_cast<unsigned char>(strBytes[i])) << 16;
        if (nLeft > 1) {
            nGroup |= static_cast<uint32_t>(static_cast<unsigned char>(strBytes[i + 1])) << 8;
        }
        if (nLeft > 2) {
            nGroup |= static_cast<unsigned char>(strBytes[i + 2]);
        }
        strOut.push_back(kAlphabet[(nGroup >> 18) & 0x3F]);
        strOut.push_back(kAlphabet[(nGroup >> 12) & 0x3F]);
        // Padding marks absent bytes: the single byte 0xFF makes the group 0xFF0000, indexes 63
        // and 48, and so "/w==".
        strOut.push_back(nLeft > 1 ? kAlphabet[(nGroup >> 6) & 0x3F] : '=');
        strOut.push_back(nLeft > 2 ? kAlphabet[nGroup & 0x3F] : '=');
    }
    return strOut;
}

void WriteBytesMember(JsonWriter& writer, const std::string& strKey, const std::string& strBytes)
{
    if (IsValidUtf8(strBytes)) {
        writer.Key(strKey.c_str(), static_cast<rapidjson::SizeType>(strKey.size()));
        writer.String(strBytes.c_str(), static_cast<rapidjson::SizeType>(strBytes.size()));
        return;
    }
    const std::string strKeyB64 = strKey + "_b64";
    const std::string strB64 = Base64Encode(strBytes);
    writer.Key(strKeyB64.c_str(), static_cast<rapidjson::SizeType>(strKeyB64.size()));
    writer.String(strB64.c_str(), static_cast<rapidjson::SizeType>(strB64.size()));
}

void WriteStdoutLine(const std::string& strLine)
{
    static std::mutex s_mutex;
    std::lock_guard<std::mutex> guard(s_mutex);
    std::fwrite(strLine.data(), 1, strLine.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace tools
}  // namespace norva
