// Decoders of the bytes that connected processes send. Pure functions of their
// input, free of global state, so tests, fuzzers and benchmarks call them directly.
#ifndef NORVA_INBOUND_DECODE_H
#define NORVA_INBOUND_DECODE_H

#include "IpcTypes.h"
#include "norvaProtocol/DataExFrame.h"

#include <string>

namespace norva {

// Failure codes of ParseDataEx, the protocol decoder's; they are also the counts
// of "parse_dataex_fail".
enum ParseDataExResult : int {
    PARSE_DATAEX_OK = ksu::DATAEX_OK,
    PARSE_DATAEX_BAD_VERSION = ksu::DATAEX_BAD_VERSION,
    PARSE_DATAEX_BAD_LENGTH = ksu::DATAEX_BAD_LENGTH,
    PARSE_DATAEX_NO_TYPE = ksu::DATAEX_NO_TYPE,
};

// Decodes an extended-data frame (16-byte header, key/value block, data) into
// msg; fields the block lacks keep msg's values. On failure msg may hold some decoded fields; the caller discards it.
int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg);

// The string member strName of the JSON object in strText, up to its first NUL;
// empty when the text is not an object or the member is absent or no string.
std::string GetJsonString(const std::string& strText, const std::string& strName);

}  // namespace norva

#endif
