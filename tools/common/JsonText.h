// The JSON text of the hub's and the client tool's lines: one object per line,
// and byte strings that are not UTF-8 written base64 under the key with "_b64"
// appended. The hub writes its lines through its own bounded output (HubOutput).
#ifndef NORVA_TOOLS_JSON_TEXT_H
#define NORVA_TOOLS_JSON_TEXT_H

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace norva {
namespace tools {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

bool IsValidUtf8(const std::string& strBytes);
std::string Base64Encode(const std::string& strBytes);

// Writes the member strKey with the bytes as a JSON string when they are UTF-8,
// else the member strKey + "_b64" with their base64 text.
void WriteBytesMember(JsonWriter& writer, const std::string& strKey, const std::string& strBytes);

// The client tool's: writes one whole line to standard output and flushes it at
// once. Any thread: lines from different threads never interleave.
void WriteStdoutLine(const std::string& strLine);

}  // namespace tools
}  // namespace norva

#endif
