/*
 * Compares the first three bytes with the byte-order mark, after a length check that keeps memcmp
 * inside the buffer.
 */
#include "JsonTextStart.h"

#include <cstring>

namespace norva {

size_t JsonTextStart(const char* pData, size_t nLen)
{
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    constexpr size_t kMarkSize = sizeof(kByteOrderMark) - 1;
    return nLen >= kMarkSize && std::memcmp(pData, kByteOrderMark, kMarkSize) == 0 ? kMarkSize : 0;
}

}  // namespace norva
