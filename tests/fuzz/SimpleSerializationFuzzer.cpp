// The key/value decoder on any bytes: a block either decodes whole, and then
// encodes back to the same bytes, or keeps nothing.
#include "norvaProtocol/SimpleSerialization.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > INT32_MAX) {
        return 0;
    }
    CSimpleSerialization decoder;
    decoder.Deserialization(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    const std::string strBack = decoder.Serialization();
    if (!strBack.empty() && strBack != std::string(reinterpret_cast<const char*>(pData), nSize)) {
        __builtin_trap();
    }
    std::string strValue;
    int64_t nValue = 0;
    for (const char* pszKey : {"type", "obj_id", "prio", "ipc_msg"}) {
        decoder.GetString(pszKey, strValue);
        for (int nWidth : {1, 2, 4, 8}) {
            decoder.GetMemberForInteger(pszKey, nWidth, &nValue);
        }
    }
    return 0;
}
