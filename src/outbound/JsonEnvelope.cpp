#include "outbound/JsonEnvelope.h"

#include "platform/KsuUtil.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kBuilderReserve = 1000;
// Quotes, colon and comma around one member.
constexpr size_t kMemberOverhead = 6;
// {"type":"","data":""}
constexpr size_t kEnvelopeOverhead = 21;
// How far the sink's room grows ahead of single bytes (escapes).
constexpr size_t kPutStep = 256;

// Lets RapidJSON's writer append to a std::string in place. Put writes through a
// cursor into room the string already has (a store per byte, not a push_back),
// the room grows in steps within the capacity, and runs that need no escape come
// whole through Append. The string gets its exact length back when the sink goes.
class CStringSink {
public:
    typedef char Ch;
    explicit CStringSink(std::string& strOut) : m_rOut(strOut), m_pCur(End()), m_pEnd(m_pCur) {}
    ~CStringSink() { m_rOut.resize(Used()); }
    CStringSink(const CStringSink&) = delete;
    CStringSink& operator=(const CStringSink&) = delete;

    void Put(char c)
    {
        if (m_pCur == m_pEnd) {
            MakeRoom(1);
        }
        *m_pCur++ = c;
    }
    void Append(const char* pData, size_t nLen)
    {
        if (static_cast<size_t>(m_pEnd - m_pCur) < nLen) {
            MakeRoom(nLen);
        }
        std::memcpy(m_pCur, pData, nLen);
        m_pCur += nLen;
    }
    void Flush() {}

private:
    char* End() { return m_rOut.data() + m_rOut.size(); }
    size_t Used() const { return static_cast<size_t>(m_pCur - m_rOut.data()); }

    // Up to kPutStep bytes more than asked for, but never past the capacity
    // unless the request needs it: a reserved string is not allocated again.
    void MakeRoom(size_t nLen)
    {
        const size_t nUsed = Used();
        m_rOut.resize(std::max(nUsed + nLen, std::min(nUsed + kPutStep, m_rOut.capacity())));
        m_pCur = m_rOut.data() + nUsed;
        m_pEnd = End();
    }

    std::string& m_rOut;
    char* m_pCur;
    char* m_pEnd;
};

// The bytes RapidJSON's writer escapes: the quote, the backslash and those below 0x20.
bool NeedsEscape(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }

// The scan reads a machine word at a time: 0x01 and 0x80 in every byte of one.
constexpr size_t kEveryByte = ~static_cast<size_t>(0) / 0xFF;
constexpr size_t kEveryHighBit = kEveryByte * 0x80;

// Nonzero when a byte of the word is below nBound (at most 0x80). A borrow can
// mark further bytes too, but only when one is truly below, so "any" is exact.
size_t HasByteBelow(size_t nWord, unsigned char nBound)
{
    return (nWord - kEveryByte * nBound) & ~nWord & kEveryHighBit;
}

size_t HasByte(size_t nWord, char c) { return HasByteBelow(nWord ^ (kEveryByte * static_cast<unsigned char>(c)), 1); }

// A word at a time while no byte needs an escape, then byte by byte to the first
// one that does.
const char* SkipPlainBytes(const char* pText, const char* pEnd)
{
    size_t nWord = 0;
    while (static_cast<size_t>(pEnd - pText) >= sizeof(nWord)) {
        std::memcpy(&nWord, pText, sizeof(nWord));
        if ((HasByteBelow(nWord, 0x20) | HasByte(nWord, '"') | HasByte(nWord, '\\')) != 0) {
            break;
        }
        pText += sizeof(nWord);
    }
    while (pText != pEnd && !NeedsEscape(*pText)) {
        ++pText;
    }
    return pText;
}

}  // namespace

namespace rapidjson {

// The writer's own scan only tests for the end, so every plain byte takes a turn
// of its loop and a Put. This one hands the sink each run of bytes that need no
// escape whole and leaves the byte that ends the run to the writer, so the
// escapes are still the writer's.
template <>
inline bool Writer<CStringSink>::ScanWriteUnescapedString(StringStream& stream, size_t nLength)
{
    const char* pRun = stream.src_;
    const char* pEnd = stream.head_ + nLength;
    if (pRun != pEnd && !NeedsEscape(*pRun)) {
        stream.src_ = SkipPlainBytes(pRun, pEnd);
        os_->Append(pRun, static_cast<size_t>(stream.src_ - pRun));
    }
    return stream.src_ != pEnd;
}

}  // namespace rapidjson

namespace {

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
    return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError() && stream.Tell() == strValue.size();
}

}  // namespace

void BuildJsonMsg(const std::string& strType, const std::string& strData, std::string& strOut)
{
    strOut.clear();
    if (strType.empty() || strData.empty()) {
        return;
    }
    strOut.reserve(strType.size() + strData.size() + kEnvelopeOverhead);
    strOut += "{\"type\":";
    AppendJsonString(strOut, strType);
    strOut += ",\"data\":";
    AppendJsonString(strOut, strData);
    strOut += '}';
}

std::string BuildJsonMsg(const std::string& strType, const std::string& strData)
{
    std::string strOut;
    BuildJsonMsg(strType, strData, strOut);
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
