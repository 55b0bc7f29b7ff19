#include "MonitorClient.h"

#include "HubOutput.h"
#include "common/JsonText.h"

#include <cstdint>
#include <functional>

namespace norva {
namespace hub {

namespace {

// Four byte strings cut to this, even at six bytes of escape each, stay within
// the line cap.
constexpr size_t kCutMemberBytes = size_t{32} << 10;
constexpr size_t kWholeMember = SIZE_MAX;

bool IsUtf8Continuation(char cByte) { return (static_cast<unsigned char>(cByte) & 0xC0) == 0x80; }

// The first nMax bytes, ending before a character that would be split when the
// bytes are UTF-8, so a cut text still prints as text.
std::string CutBytes(const std::string& strBytes, size_t nMax)
{
    size_t nEnd = nMax;
    if (tools::IsValidUtf8(strBytes)) {
        while (nEnd > 0 && IsUtf8Continuation(strBytes[nEnd])) {
            --nEnd;
        }
    }
    return strBytes.substr(0, nEnd);
}

// A string cut to nMax keeps its whole length under key + "_len".
void WriteMember(tools::JsonWriter& writer, const std::string& strKey, const std::string& strBytes, size_t nMax)
{
    if (strBytes.size() <= nMax) {
        tools::WriteBytesMember(writer, strKey, strBytes);
        return;
    }
    tools::WriteBytesMember(writer, strKey, CutBytes(strBytes, nMax));
    const std::string strLengthKey = strKey + "_len";
    writer.Key(strLengthKey.c_str(), static_cast<rapidjson::SizeType>(strLengthKey.size()));
    writer.Uint64(strBytes.size());
}

// Only a line over the cap is made again, cut.
std::string WithinLineCap(const std::function<std::string(size_t nMaxMember)>& format)
{
    std::string strLine = format(kWholeMember);
    return strLine.size() <= kMaxOutputLineBytes ? strLine : format(kCutMemberBytes);
}

std::string RecvMsgLine(const IpcMsgInfo& msg, size_t nMaxMember)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("recv");
    writer.String("msg");
    WriteMember(writer, "src", msg.strSrcClient, nMaxMember);
    WriteMember(writer, "type", msg.strType, nMaxMember);
    WriteMember(writer, "data", msg.strData, nMaxMember);
    WriteMember(writer, "obj_id", msg.strObjId, nMaxMember);
    writer.Key("prio");
    writer.Int(msg.nPrio);
    writer.Key("data_ex");
    writer.Bool(msg.bDataEx);
    writer.EndObject();
    return buffer.GetString();
}

std::string RecvDataLine(unsigned int nDataType, const std::string& strData, size_t nMaxMember)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("recv");
    writer.String("data");
    writer.Key("data_type");
    writer.Uint(nDataType);
    WriteMember(writer, "data", strData, nMaxMember);
    writer.EndObject();
    return buffer.GetString();
}

}  // namespace

CMonitorClient::CMonitorClient(const std::string& strName) { strClientName = strName; }

void CMonitorClient::IpcRecvMsg(const IpcMsgInfo& msg) { PrintLine(FormatRecvMsgLine(msg)); }

void CMonitorClient::IpcRecvData(unsigned int nDataType, const char* pData, int nLen)
{
    const std::string strData = (pData != nullptr && nLen > 0) ? std::string(pData, static_cast<size_t>(nLen)) : "";
    PrintLine(FormatRecvDataLine(nDataType, strData));
}

std::string FormatRecvMsgLine(const IpcMsgInfo& msg)
{
    return WithinLineCap([&msg](size_t nMaxMember) { return RecvMsgLine(msg, nMaxMember); });
}

std::string FormatRecvDataLine(unsigned int nDataType, const std::string& strData)
{
    return WithinLineCap(
        [nDataType, &strData](size_t nMaxMember) { return RecvDataLine(nDataType, strData, nMaxMember); });
}

}  // namespace hub
}  // namespace norva
