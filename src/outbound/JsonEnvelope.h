// The JSON wire forms of an outbound message. Pure functions of their input, so
// tests and benchmarks call them directly.
#ifndef NORVA_OUTBOUND_JSON_ENVELOPE_H
#define NORVA_OUTBOUND_JSON_ENVELOPE_H

#include <string>

namespace norva {

// The standard envelope {"type":T,"data":D}, both JSON strings, compact; no bytes
// when the type or the data is empty. Bytes from 0x7F up pass unchanged.
std::string BuildJsonMsg(const std::string& strType, const std::string& strData);
// The same bytes written over strOut, so a send item's string is built in place.
void BuildJsonMsg(const std::string& strType, const std::string& strData, std::string& strOut);

// {"type":T,"data":{"data":U}}, U the data converted to UTF-8, the whole text
// converted once more; no bytes when the type or the data is empty. U is embedded
// as it is when it is one whole JSON object or array, else written as a string,
// so the result is one valid JSON object whatever a sender put in its data.
std::string BuildNestedJsonMsg(const std::string& strType, const std::string& strData);

// The text of one JSON object, built member by member.
class CJsonTextBuilder {
public:
    CJsonTextBuilder();

    // The value as a JSON string.
    void AddString(const std::string& strKey, const std::string& strValue);
    // The value embedded as it is when it is exactly one JSON object or array,
    // otherwise as a JSON string.
    void AddText(const std::string& strKey, const std::string& strValue);
    // The finished text of the other builder, which is spent.
    void AddObject(const std::string& strKey, CJsonTextBuilder&& other);
    // The object's text; the builder is spent.
    std::string Finish();

private:
    void AddKey(const std::string& strKey, size_t nValueSize);

    std::string m_strText;
};

}  // namespace norva

#endif
