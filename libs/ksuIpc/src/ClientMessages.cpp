// The two payloads a client builds: a registration request and an extended-data frame.
#include "ksuIpc/IpcClient.h"

#include "norvaProtocol/DataExFrame.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ksu {

namespace {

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

std::string CIpcClient::BuildRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                             const std::vector<std::string>& vecType, int nQps)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // Integers, not JSON booleans: the hub ignores a request whose flags are not integers.
    writer.Key("is_black");
    writer.Int(bBlack ? 1 : 0);
    writer.Key("is_reg");
    writer.Int(bReg ? 1 : 0);
    WriteStringArray(writer, "client_list", vecClient);
    WriteStringArray(writer, "type_list", vecType);
    if (nQps >= 0) {
        writer.Key("qps");
        writer.Int(nQps);
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string CIpcClient::BuildDataExFrame(const std::string& strType, const std::string& strData, int32_t nPrio,
                                         const std::string& strObjId, bool bIpcMsg)
{
    return EncodeDataEx(DataExFields{strType, nPrio, strObjId, bIpcMsg}, strData);
}

}  // namespace ksu
