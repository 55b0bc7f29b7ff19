#include "MonitorClient.h"

#include "HubOutput.h"
#include "common/JsonText.h"

namespace norva {
namespace hub {

CMonitorClient::CMonitorClient(const std::string& strName) { strClientName = strName; }

void CMonitorClient::IpcRecvMsg(const IpcMsgInfo& msg) { PrintLine(FormatRecvMsgLine(msg)); }

void CMonitorClient::IpcRecvData(unsigned int nDataType, const char* pData, int nLen)
{
    const std::string strData = (pData != nullptr && nLen > 0) ? std::string(pData, static_cast<size_t>(nLen)) : "";
    PrintLine(FormatRecvDataLine(nDataType, strData));
}

std::string FormatRecvMsgLine(const IpcMsgInfo& msg)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("recv");
    writer.String("msg");
    tools::WriteBytesMember(writer, "src", msg.strSrcClient);
    tools::WriteBytesMember(writer, "type", msg.strType);
    tools::WriteBytesMember(writer, "data", msg.strData);
    tools::WriteBytesMember(writer, "obj_id", msg.strObjId);
    writer.Key("prio");
    writer.Int(msg.nPrio);
    writer.Key("data_ex");
    writer.Bool(msg.bDataEx);
    writer.EndObject();
    return buffer.GetString();
}

std::string FormatRecvDataLine(unsigned int nDataType, const std::string& strData)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("recv");
    writer.String("data");
    writer.Key("data_type");
    writer.Uint(nDataType);
    tools::WriteBytesMember(writer, "data", strData);
    writer.EndObject();
    return buffer.GetString();
}

}  // namespace hub
}  // namespace norva
