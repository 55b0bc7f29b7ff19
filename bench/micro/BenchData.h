// Message bodies for the benchmarks: plain ASCII, or bytes that JSON must escape.
#ifndef NORVA_BENCH_DATA_H
#define NORVA_BENCH_DATA_H

#include <cstddef>
#include <string>

namespace bench {

enum DataKind : int { DATA_ASCII = 0, DATA_ESCAPED = 1 };

// nSize bytes: letters and digits, or a cycle of a quote, a backslash, a line
// feed and 0x01 (every byte escaped, the last one as \u0001).
inline std::string MakeData(size_t nSize, int nKind)
{
    static const char kAscii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char kEscaped[] = {'"', '\\', '\n', '\x01'};
    std::string strData(nSize, ' ');
    for (size_t i = 0; i < nSize; ++i) {
        strData[i] = nKind == DATA_ASCII ? kAscii[i % (sizeof(kAscii) - 1)] : kEscaped[i % sizeof(kEscaped)];
    }
    return strData;
}

inline const char* KindName(int nKind) { return nKind == DATA_ASCII ? "ascii" : "escaped"; }

}  // namespace bench

#endif
