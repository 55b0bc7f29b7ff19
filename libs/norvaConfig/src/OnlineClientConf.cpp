#include "platform/NorvaConfig.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kDefaultRatio = 1.0;

std::atomic<double> g_dRatioOverride{-1.0};

double EnvironmentRatio()
{
    const char* pszRatio = std::getenv("NORVA_QUEUE_SIZE_RATIO");
    if (pszRatio == nullptr || *pszRatio == '\0') {
        return kDefaultRatio;
    }
    char* pEnd = nullptr;
    const double dRatio = std::strtod(pszRatio, &pEnd);
    return (*pEnd == '\0' && std::isfinite(dRatio) && dRatio >= 0.0) ? dRatio : kDefaultRatio;
}

}  // namespace

int64_t COnlineClientConf::CalcMaxCountWithQueueSizeRatio(int64_t nBaseCount)
{
    const double dOverride = g_dRatioOverride.load();
    const double dRatio = dOverride >= 0.0 ? dOverride : EnvironmentRatio();
    const double dLimit = std::floor(static_cast<double>(nBaseCount) * dRatio);
    // Clamp so a huge ratio cannot overflow the conversion.
    constexpr double kMaxLimit = 9.2e18;
    if (dLimit >= kMaxLimit) {
        return static_cast<int64_t>(kMaxLimit);
    }
    if (dLimit <= -kMaxLimit) {
        return static_cast<int64_t>(-kMaxLimit);
    }
    return static_cast<int64_t>(dLimit);
}

void COnlineClientConf::SetQueueSizeRatio(double dRatio) { g_dRatioOverride.store(dRatio >= 0.0 ? dRatio : -1.0); }
