// The benchmark's message: a plain-data JSON text whose data begins with a
// sequence number and the send time, padded to a size. The same bytes go through
// the hub, dbus-daemon and the ZeroMQ proxy.
#ifndef NORVA_BENCH_MESSAGE_H
#define NORVA_BENCH_MESSAGE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

constexpr const char* kBenchType = "bench";

// {"type":"bench","data":"<seq> <ns> xxx..."} of at least nSize bytes.
inline std::string MakeMessage(uint64_t nSeq, uint64_t nSendNs, size_t nSize)
{
    char szHead[96];
    std::snprintf(szHead, sizeof(szHead), "{\"type\":\"%s\",\"data\":\"%llu %llu ", kBenchType,
                  static_cast<unsigned long long>(nSeq), static_cast<unsigned long long>(nSendNs));
    std::string strText = szHead;
    const size_t nTail = 2;  // the closing quote and brace
    if (strText.size() + nTail < nSize) {
        strText.append(nSize - strText.size() - nTail, 'x');
    }
    return strText + "\"}";
}

// The sequence number and send time of a benchmark message; false for any other text.
inline bool ReadMessage(const char* pText, size_t nLen, uint64_t& nSeq, uint64_t& nSendNs)
{
    static const char kData[] = "\"data\":\"";
    const std::string strText(pText, nLen < 96 ? nLen : 96);
    const size_t nAt = strText.find(kData);
    if (nAt == std::string::npos) {
        return false;
    }
    char* pEnd = nullptr;
    const char* pNum = strText.c_str() + nAt + sizeof(kData) - 1;
    nSeq = std::strtoull(pNum, &pEnd, 10);
    if (pEnd == pNum || *pEnd != ' ') {
        return false;
    }
    const char* pTime = pEnd + 1;
    nSendNs = std::strtoull(pTime, &pEnd, 10);
    return pEnd != pTime;
}

}  // namespace bench

#endif
