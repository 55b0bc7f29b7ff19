// Decoders of the bytes that connected processes send. Pure functions of their
// input, free of global state, so tests, fuzzers and benchmarks call them directly.
#ifndef NORVA_INBOUND_DECODE_H
#define NORVA_INBOUND_DECODE_H

#include "IpcTypes.h"

#include <string>

namespace norva {

// Failure codes of ParseDataEx; they are also the counts of "parse_dataex_fail".
enum ParseDataExResult : int {
    PARSE_DATAEX_OK = 0,
    PARSE_DATAEX_BAD_VERSION = 1,
    PARSE_DATAEX_BAD_LENGTH = 2,
    PARSE_DATAEX_NO_TYPE = 3,
};

// Decodes an extended-data frame (16-byte header, key/value block, data) into
// msg. On failure msg may hold some decoded fields; the caller discards it.
int ParseDataEx(const std::string& strFrame, IpcMsgInfoEx& msg);

// The string member strName of the JSON object in strText, up to its first NUL;
// empty when the text is not an object or the member is absent or no string.
std::string GetJsonString(const std::string& strText, const std::string& strName);

}  // namespace norva

#endif
