#include "outbound/JsonEnvelope.h"

#include "platform/KsuUtil.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

namespace {

constexpr size_t kBuilderReserve = 1000;
// Quotes, colon and comma around one member.
constexpr size_t kMemberOverhead = 6;
// {"type":"","data":""}
constexpr size_t kEnvelopeOverhead = 21;

// Lets RapidJSON's writer append to a std::string in place.
class CStringSink {
public:
    typedef char Ch;
    explicit CStringSink(std::string& strOut) : m_rOut(strOut) {}
    void Put(char c) { m_rOut.push_back(c); }
    void Flush() {}

private:
    std::string& m_rOut;
};

// RapidJSON's compact writer escapes '"', '\\' and the bytes below 0x20 (\b \t \n
// \f \r, else \u00XX in upper case) and copies every other byte: without
// kWriteValidateEncodingFlag it neither checks nor converts the encoding. The
// length is passed, so NUL bytes are kept.
void AppendJsonString(std::string& strOut, const std::string& strValue)
{
    CStringSink sink(strOut);
    rapidjson::Writer<CStringSink> writer(sink);
    writer.String(strValue.data(), static_cast<rapidjson::SizeType>(strValue.size()));
}

// One whole JSON object or array, nothing but white space after it. Iterative:
// the sender chooses the depth. The reader takes a NUL byte for the end of the
// text, so the consumed length must be the whole length.
bool IsEmbeddableJson(const std::string& strValue)
{
    if (strValue.empty() || (strValue[0] != '{' && strValue[0] != '[')) {
        return false;
    }
    rapidjson::MemoryStream stream(strValue.data(), strValue.size());
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError() &&
           stream.Tell() == strValue.size();
}

}  // namespace

std::string BuildJsonMsg(const std::string& strType, const std::string& strData)
{
    std::string strOut;
    if (strType.empty() || strData.empty()) {
        return strOut;
    }
    strOut.reserve(strType.size() + strData.size() + kEnvelopeOverhead);
    strOut += "{\"type\":";
    AppendJsonString(strOut, strType);
    strOut += ",\"data\":";
    AppendJsonString(strOut, strData);
    strOut += '}';
    return strOut;
}

std::string BuildNestedJsonMsg(const std::string& strType, const std::string& strData)
{
    if (strType.empty() || strData.empty()) {
        return std::string();
    }
    CJsonTextBuilder inner;
    inner.AddText("data", ksu::CStringUtil::s2s_utf8(strData));
    CJsonTextBuilder outer;
    outer.AddString("type", strType);
    outer.AddObject("data", std::move(inner));
    return ksu::CStringUtil::s2s_utf8(outer.Finish());
}

CJsonTextBuilder::CJsonTextBuilder()
{
    m_strText.reserve(kBuilderReserve);
    m_strText += '{';
}

void CJsonTextBuilder::AddKey(const std::string& strKey, size_t nValueSize)
{
    m_strText.reserve(m_strText.size() + strKey.size() + nValueSize + kMemberOverhead);
    AppendJsonString(m_strText, strKey);
    m_strText += ':';
}

void CJsonTextBuilder::AddString(const std::string& strKey, const std::string& strValue)
{
    AddKey(strKey, strValue.size());
    AppendJsonString(m_strText, strValue);
    m_strText += ',';
}

void CJsonTextBuilder::AddText(const std::string& strKey, const std::string& strValue)
{
    if (!IsEmbeddableJson(strValue)) {
        AddString(strKey, strValue);
        return;
    }
    AddKey(strKey, strValue.size());
    m_strText += strValue;
    m_strText += ',';
}

void CJsonTextBuilder::AddObject(const std::string& strKey, CJsonTextBuilder&& other)
{
    const std::string strObject = other.Finish();
    AddKey(strKey, strObject.size());
    m_strText += strObject;
    m_strText += ',';
}

// The comma after the last member becomes the closing brace; an object without
// members is closed after its opening brace.
std::string CJsonTextBuilder::Finish()
{
    if (m_strText.size() > 1) {
        m_strText.back() = '}';
    } else {
        m_strText += '}';
    }
    return std::move(m_strText);
}
