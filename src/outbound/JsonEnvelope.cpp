#include "outbound/JsonEnvelope.h"

#include "norvaProtocol/Envelope.h"
#include "platform/KsuUtil.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace norva {

namespace {

constexpr size_t kBuilderReserve = 1000;
// Quotes, colon and comma around one member.
constexpr size_t kMemberOverhead = 6;

// The envelope's fixed text around its two strings, {"type": and ,"data": and },
// spelled from the protocol's keys at compile time.
template <size_t N>
constexpr std::array<char, N + 4> KeyText(char cBefore, const char* pszKey)
{
    std::array<char, N + 4> arrText{};
    arrText[0] = cBefore;
    arrText[1] = '"';
    for (size_t i = 0; i < N; ++i) {
        arrText[i + 2] = pszKey[i];
    }
    arrText[N + 2] = '"';
    arrText[N + 3] = ':';
    return arrText;
}

constexpr auto kTypeKeyText =
    KeyText<std::char_traits<char>::length(ksu::kEnvelopeKeyType)>('{', ksu::kEnvelopeKeyType);
constexpr auto kDataKeyText =
    KeyText<std::char_traits<char>::length(ksu::kEnvelopeKeyData)>(',', ksu::kEnvelopeKeyData);
constexpr size_t kEnvelopeOverhead = kTypeKeyText.size() + kDataKeyText.size() + 1;

// How a JSON string writes each byte: the quote, the backslash and the bytes
// below 0x20 are escaped, as \b \t \n \f \r or else \u00XX in upper case. Every
// other byte is copied as it is: the encoding is neither checked nor converted,
// and bytes from 0x7F up pass unchanged. Eight bytes, so one store writes an
// escape; nSize says how many of them count.
struct EscapeForm {
    char szBytes[7];
    uint8_t nSize;
};

constexpr EscapeForm ShortEscape(char cLetter) { return EscapeForm{{'\\', cLetter}, 2}; }

constexpr std::array<EscapeForm, 256> MakeEscapeForms()
{
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::array<EscapeForm, 256> arrForm{};
    for (size_t i = 0; i < arrForm.size(); ++i) {
        arrForm[i] = EscapeForm{{static_cast<char>(i)}, 1};
    }
    for (size_t i = 0; i < 0x20; ++i) {
        arrForm[i] = EscapeForm{{'\\', 'u', '0', '0', kHexDigits[i >> 4], kHexDigits[i & 0xF]}, 6};
    }
    arrForm['\b'] = ShortEscape('b');
    arrForm['\t'] = ShortEscape('t');
    arrForm['\n'] = ShortEscape('n');
    arrForm['\f'] = ShortEscape('f');
    arrForm['\r'] = ShortEscape('r');
    arrForm['"'] = ShortEscape('"');
    arrForm['\\'] = ShortEscape('\\');
    return arrForm;
}

constexpr std::array<EscapeForm, 256> kEscapeForm = MakeEscapeForms();
static_assert(sizeof(EscapeForm) == 8, "an escape is written by one store");
// An escape is stored with all eight bytes of its form, so the room made for a
// string reaches that far past the shortest escape.
constexpr size_t kEscapeSlack = sizeof(EscapeForm) - 2;
constexpr size_t kLongestEscape = 6;
// Up to this many bytes after the first escape, room is made for the worst case.
constexpr size_t kUncountedTail = 256;

const EscapeForm& FormOf(char c) { return kEscapeForm[static_cast<unsigned char>(c)]; }

bool NeedsEscape(char c) { return FormOf(c).nSize != 1; }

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

// The JSON string of one text: room made for it, then written. The first scan
// stops at the first byte that needs an escape; a text without one is copied
// whole. The escapes of a short text are not counted: its worst case, six bytes
// a byte, costs less than the count.
class CJsonString {
public:
    explicit CJsonString(const std::string& strValue)
        : m_pText(strValue.data()), m_pEnd(m_pText + strValue.size()), m_pFirstEscape(SkipPlainBytes(m_pText, m_pEnd))
    {}

    // The bytes Write may touch: the quotes, the text with its escapes, and
    // the slack of the last escape.
    size_t Room() const
    {
        const size_t nTail = static_cast<size_t>(m_pEnd - m_pFirstEscape);
        const size_t nTailRoom = nTail <= kUncountedTail ? nTail * kLongestEscape : EscapedSize(m_pFirstEscape, m_pEnd);
        return 2 + static_cast<size_t>(m_pFirstEscape - m_pText) + nTailRoom + kEscapeSlack;
    }

    // Writes the string at pOut, which has Room() bytes, and returns its end.
    // The length is taken from the string, so NUL bytes are kept (as \u0000).
    char* Write(char* pOut) const
    {
        *pOut++ = '"';
        pOut = CopyRun(m_pText, m_pFirstEscape, pOut);
        const char* pText = m_pFirstEscape;
        while (pText != m_pEnd) {
            for (; pText != m_pEnd && NeedsEscape(*pText); ++pText) {
                const EscapeForm& form = FormOf(*pText);
                std::memcpy(pOut, &form, sizeof(form));
                pOut += form.nSize;
            }
            const char* pRun = SkipPlainBytes(pText, m_pEnd);
            pOut = CopyRun(pText, pRun, pOut);
            pText = pRun;
        }
        *pOut++ = '"';
        return pOut;
    }

private:
    static size_t EscapedSize(const char* pText, const char* pEnd)
    {
        size_t nSize = 0;
        for (; pText != pEnd; ++pText) {
            nSize += FormOf(*pText).nSize;
        }
        return nSize;
    }

    static char* CopyRun(const char* pText, const char* pEnd, char* pOut)
    {
        std::memcpy(pOut, pText, static_cast<size_t>(pEnd - pText));
        return pOut + (pEnd - pText);
    }

    const char* m_pText;
    const char* m_pEnd;
    const char* m_pFirstEscape;
};

void AppendJsonString(std::string& strOut, const std::string& strValue)
{
    const CJsonString json(strValue);
    const size_t nUsed = strOut.size();
    strOut.resize(nUsed + json.Room());
    const char* pEnd = json.Write(strOut.data() + nUsed);
    strOut.resize(static_cast<size_t>(pEnd - strOut.data()));
}

template <size_t N>
char* WriteFixed(const std::array<char, N>& arrText, char* pOut)
{
    std::memcpy(pOut, arrText.data(), N);
    return pOut + N;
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

// Sized first, so the string is allocated once.
void BuildJsonMsg(const std::string& strType, const std::string& strData, std::string& strOut)
{
    strOut.clear();
    if (strType.empty() || strData.empty()) {
        return;
    }
    const CJsonString type(strType);
    const CJsonString data(strData);
    strOut.resize(kEnvelopeOverhead + type.Room() + data.Room());
    char* pOut = WriteFixed(kTypeKeyText, strOut.data());
    pOut = type.Write(pOut);
    pOut = WriteFixed(kDataKeyText, pOut);
    pOut = data.Write(pOut);
    *pOut++ = '}';
    strOut.resize(static_cast<size_t>(pOut - strOut.data()));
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
    inner.AddText(ksu::kEnvelopeKeyData, ksu::CStringUtil::s2s_utf8(strData));
    CJsonTextBuilder outer;
    outer.AddString(ksu::kEnvelopeKeyType, strType);
    outer.AddObject(ksu::kEnvelopeKeyData, std::move(inner));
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

}  // namespace norva
