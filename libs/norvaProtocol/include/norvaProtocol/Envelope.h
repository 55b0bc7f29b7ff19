// The envelope of a routed message, {"type":T,"data":D}: what clients send as
// plain data and what the hub delivers. D is a JSON string, or in the nested
// form an object whose "data" member holds the message.
#ifndef NORVA_PROTOCOL_ENVELOPE_H
#define NORVA_PROTOCOL_ENVELOPE_H

#include <string>

namespace ksu {

constexpr const char* kEnvelopeKeyType = "type";
constexpr const char* kEnvelopeKeyData = "data";

// The standard envelope, compact, both members JSON strings.
std::string EncodeEnvelope(const std::string& strType, const std::string& strData);

// Reads either form: false, the outputs unchanged, unless the text is one JSON
// object with a string "type" and a "data" that is a string or an object whose
// "data" is a string (taken as it is) or an object or array (taken as its text).
bool DecodeEnvelope(const std::string& strText, std::string& strType, std::string& strData);

}  // namespace ksu

#endif
