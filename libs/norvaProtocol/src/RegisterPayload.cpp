/*
 * Writes a registration request straight into a string buffer as one JSON object, member by
 * member, with no document built in between.
 */
#include "norvaProtocol/RegisterPayload.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ksu {

namespace {

// Adds one member to the object the caller has open, so it must run between StartObject and
// EndObject. An empty vector still writes its key, with [] as the value.
void WriteStringArray(rapidjson::Writer<rapidjson::StringBuffer>& writer, const char* pszKey,
                      const std::vector<std::string>& vecValue)
{
    writer.Key(pszKey);
    writer.StartArray();
    for (const std::string& strValue : vecValue) {
        writer.String(strValue.data(), static_cast<rapidjson::SizeType>(strValue.size()));
    }
    writer.EndArray();
}

}  // namespace

std::string EncodeRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                  const std::vector<std::string>& vecType, int nQps)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(kRegisterKeyBlack);
    writer.Int(bBlack ? 1 : 0);
    writer.Key(kRegisterKeyReg);
    writer.Int(bReg ? 1 : 0);
    WriteStringArray(writer, kRegisterKeyClients, vecClient);
    WriteStringArray(writer, kRegisterKeyTypes, vecType);
    // 0 goes out as "qps":0, which a receiver can tell from the missing key that -1 leaves.
    if (nQps >= 0) {
        writer.Key(kRegisterKeyQps);
        writer.Int(nQps);
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace ksu
