// The two payloads a client builds: a registration request and an extended-data frame.
#include "ksuIpc/IpcClient.h"

#include "platform/KsuIpc.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ksu {

namespace {

constexpr int32_t kDataExVersion = 1;
constexpr int32_t kDataExSecondLength = 16;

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

void AppendInt32Le(std::string& strOut, int32_t nValue)
{
    const auto nBits = static_cast<uint32_t>(nValue);
    for (int i = 0; i < 4; ++i) {
        strOut.push_back(static_cast<char>((nBits >> (8 * i)) & 0xFF));
    }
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
    CSimpleSerialization block;
    block.AddString("type", strType);
    block.AddInteger("prio", 4, nPrio);
    if (!strObjId.empty()) {
        block.AddString("obj_id", strObjId);
    }
    if (bIpcMsg) {
        block.AddInteger("ipc_msg", 1, 1);
    }
    const std::string strBlock = block.Serialization();
    std::string strFrame;
    strFrame.reserve(16 + strBlock.size() + strData.size());
    AppendInt32Le(strFrame, kDataExVersion);
    AppendInt32Le(strFrame, static_cast<int32_t>(strBlock.size()));
    AppendInt32Le(strFrame, kDataExSecondLength);
    AppendInt32Le(strFrame, 0);
    strFrame += strBlock;
    strFrame += strData;
    return strFrame;
}

}  // namespace ksu
