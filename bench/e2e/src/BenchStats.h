// Latency samples and the one-line JSON results the programs print.
#ifndef NORVA_BENCH_STATS_H
#define NORVA_BENCH_STATS_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The q-quantile (0..1) of the samples, nearest rank; 0 for none. Sorts them.
inline double QuantileMs(std::vector<uint64_t>& vecNs, double dQ)
{
    if (vecNs.empty()) {
        return 0.0;
    }
    std::sort(vecNs.begin(), vecNs.end());
    const size_t nRank = static_cast<size_t>(dQ * static_cast<double>(vecNs.size() - 1) + 0.5);
    return static_cast<double>(vecNs[std::min(nRank, vecNs.size() - 1)]) / 1e6;
}

// {"k":v,...} built member by member; values are numbers or plain strings.
class CJsonLine {
public:
    CJsonLine& Num(const char* pszKey, double dValue)
    {
        char szValue[64];
        std::snprintf(szValue, sizeof(szValue), "%.6g", dValue);
        return Raw(pszKey, szValue);
    }
    CJsonLine& Str(const char* pszKey, const std::string& strValue) { return Raw(pszKey, "\"" + strValue + "\""); }
    void Print() const
    {
        std::printf("{%s}\n", m_strText.c_str());
        std::fflush(stdout);
    }

private:
    CJsonLine& Raw(const char* pszKey, const std::string& strValue)
    {
        m_strText += (m_strText.empty() ? "\"" : ",\"") + std::string(pszKey) + "\":" + strValue;
        return *this;
    }
    std::string m_strText;
};

// The line of a throughput run: frames and bytes over the seconds they took.
inline void PrintThroughput(uint64_t nFrames, uint64_t nBytes, double dSeconds)
{
    CJsonLine()
        .Num("frames", static_cast<double>(nFrames))
        .Num("bytes", static_cast<double>(nBytes))
        .Num("seconds", dSeconds)
        .Num("fps", static_cast<double>(nFrames) / dSeconds)
        .Num("mbps", static_cast<double>(nBytes) / dSeconds / 1e6)
        .Print();
}

// The line of a round-trip run. Sorts the samples; there is at least one.
inline void PrintRoundTrips(std::vector<uint64_t>& vecRttNs)
{
    uint64_t nSum = 0;
    for (uint64_t nRtt : vecRttNs) {
        nSum += nRtt;
    }
    CJsonLine()
        .Num("count", static_cast<double>(vecRttNs.size()))
        .Num("mean_us", static_cast<double>(nSum) / static_cast<double>(vecRttNs.size()) / 1e3)
        .Num("p50_us", QuantileMs(vecRttNs, 0.50) * 1e3)
        .Num("p99_us", QuantileMs(vecRttNs, 0.99) * 1e3)
        .Print();
}

}  // namespace bench

#endif
