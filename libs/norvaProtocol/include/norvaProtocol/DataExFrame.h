// The extended-data frame's payload, both ways: the 16-byte header, the
// key/value block and the data (layout and keys in Wire.h).
#ifndef NORVA_PROTOCOL_DATA_EX_FRAME_H
#define NORVA_PROTOCOL_DATA_EX_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksu {

// The block's fields. A decoder leaves a field that the block lacks as it was,
// so the caller's defaults stand.
struct DataExFields {
    std::string strType;
    int32_t nPrio = 0;
    std::string strObjId;
    bool bIpcMsg = false;
};

// The outcomes of DecodeDataEx, in the order it checks them.
enum DataExStatus : int {
    DATAEX_OK = 0,
    DATAEX_BAD_VERSION = 1,  // a version above kDataExVersion
    DATAEX_BAD_LENGTH = 2,   // a header or a length that does not fit the payload
    DATAEX_NO_TYPE = 3,      // no "type" bytes entry, or an empty one
};

// A payload as clients write it: "obj_id" only when not empty, "ipc_msg" only when set.
std::string EncodeDataEx(const DataExFields& fields, const std::string& strData);

// Decodes a payload that came from another process. On DATAEX_OK, nDataAt is
// where the data starts (it runs to the end); on any other outcome fields may
// hold some decoded values and nDataAt is unchanged.
int DecodeDataEx(const char* pPayload, size_t nPayload, DataExFields& fields, size_t& nDataAt);

}  // namespace ksu

#endif
