#include "inbound/InboundDecode.h"

#include "JsonTextStart.h"
#include "norvaProtocol/DataExFrame.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace norva {

int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg)
{
    ksu::DataExFields fields{std::move(msg.strType), msg.nPrio, std::move(msg.strObjId), msg.bIpcMsg};
    size_t nDataAt = 0;
    const int nResult = ksu::DecodeDataEx(strFrame.data(), strFrame.size(), fields, nDataAt);
    msg.strType = std::move(fields.strType);
    msg.nPrio = fields.nPrio;
    msg.strObjId = std::move(fields.strObjId);
    msg.bIpcMsg = fields.bIpcMsg;
    if (nResult != ksu::DATAEX_OK) {
        return nResult;
    }
    msg.strData.assign(strFrame, nDataAt, std::string::npos);
    msg.bDataEx = true;
    return PARSE_DATAEX_OK;
}

namespace {

// Reads the text's events without building a document: the grammar checked is
// the document parser's, and what is kept is the first member of the root
// object with the wanted name, as FindMember would find it.
class CRootMemberReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CRootMemberReader> {
public:
    explicit CRootMemberReader(const std::string& strName) : m_strName(strName) {}

    std::string TakeString() { return m_bRootObject && m_bString ? m_strValue : std::string(); }

    bool Default() { return Value(false, nullptr, 0); }
    bool String(const char* pszValue, rapidjson::SizeType nLen, bool) { return Value(true, pszValue, nLen); }
    bool Key(const char* pszKey, rapidjson::SizeType nLen, bool)
    {
        m_bWanted = m_nDepth == 1 && !m_bFound && m_strName.compare(0, std::string::npos, pszKey, nLen) == 0;
        return true;
    }
    bool StartObject()
    {
        if (m_nDepth == 0) {
            m_bRootObject = true;
        }
        return Open();
    }
    bool StartArray() { return Open(); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

private:
    bool Value(bool bString, const char* pszValue, rapidjson::SizeType nLen)
    {
        if (m_nDepth == 1 && m_bWanted) {
            m_bFound = true;
            m_bWanted = false;
            m_bString = bString;
            if (bString) {
                // Up to the first NUL, as the value's C string.
                m_strValue.assign(pszValue, std::find(pszValue, pszValue + nLen, '\0'));
            }
        }
        return true;
    }
    bool Open()
    {
        Value(false, nullptr, 0);
        ++m_nDepth;
        return true;
    }
    bool Close()
    {
        --m_nDepth;
        return true;
    }

    const std::string& m_strName;
    size_t m_nDepth = 0;
    bool m_bRootObject = false;
    bool m_bWanted = false;
    bool m_bFound = false;
    bool m_bString = false;
    std::string m_strValue;
};

}  // namespace

// The text comes from any connected process: the iterative parser keeps the
// call stack flat however deeply the text nests. The reader takes a NUL byte for
// the end of the text, and no JSON text holds one, so a text with one is refused.
// The plain byte stream sees no encoding mark: JsonTextStart alone decides on one.
std::string GetJsonString(const std::string& strText, const std::string& strName)
{
    if (strText.find('\0') != std::string::npos) {
        return std::string();
    }
    const size_t nStart = JsonTextStart(strText.data(), strText.size());
    rapidjson::MemoryStream stream(strText.data() + nStart, strText.size() - nStart);
    rapidjson::Reader reader;
    CRootMemberReader member(strName);
    if (reader.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(stream, member).IsError()) {
        return std::string();
    }
    return member.TakeString();
}

}  // namespace norva
