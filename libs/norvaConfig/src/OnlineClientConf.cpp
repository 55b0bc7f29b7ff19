/*
 * Supplies queue and registration limits from environment variables, with built-in defaults for
 * missing or malformed values. The queue ratio is cached in an atomic that a host can override,
 * while the count settings are read from the environment at each call. A bad count is logged as a
 * warning; a bad ratio falls back silently.
 */
#include "platform/NorvaConfig.h"

#include "platform/KsuUtil.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kDefaultRatio = 1.0;

// Below 0: no ratio known yet. The environment is read once, not per message,
// and again when a host drops its override.
std::atomic<double> g_dRatio{-1.0};

double EnvironmentRatio()
{
    const char* pszRatio = std::getenv("NORVA_QUEUE_SIZE_RATIO");
    if (pszRatio == nullptr || *pszRatio == '\0') {
        return kDefaultRatio;
    }
    char* pEnd = nullptr;
    const double dRatio = std::strtod(pszRatio, &pEnd);
    // The whole text must be a number: "0.5x" stops at the x and gives the default, as do
    // infinity, NaN and negatives. 0 is accepted and makes limits 0.
    return (*pEnd == '\0' && std::isfinite(dRatio) && dRatio >= 0.0) ? dRatio : kDefaultRatio;
}

// A whole number from 1 up; strtoull alone would pass blanks, signs and overflow.
uint64_t ReadCountSetting(const char* pszName, uint64_t nDefault)
{
    const char* pszValue = std::getenv(pszName);
    if (pszValue == nullptr || *pszValue == '\0') {
        return nDefault;
    }
    const bool bDigitFirst = *pszValue >= '0' && *pszValue <= '9';
    char* pEnd = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good value.
    errno = 0;
    const unsigned long long nValue = std::strtoull(pszValue, &pEnd, 10);
    if (!bDigitFirst || errno != 0 || *pEnd != '\0' || nValue == 0) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, nullptr, 0,
                                             "norvaConfig: ignoring %s (not a whole number from 1 up), using %" PRIu64,
                                             pszName, nDefault);
        return nDefault;
    }
    return static_cast<uint64_t>(nValue);
}

}  // namespace

int64_t COnlineClientConf::CalcMaxCountWithQueueSizeRatio(int64_t nBaseCount)
{
    double dRatio = g_dRatio.load();
    if (dRatio < 0.0) {
        // A ratio set meanwhile wins over the environment's.
        const double dEnvironment = EnvironmentRatio();
        // When the exchange fails it loads the value now stored into dRatio, which the last
        // operand then returns.
        dRatio = g_dRatio.compare_exchange_strong(dRatio, dEnvironment) ? dEnvironment : dRatio;
    }
    // Rounds down: a base of 5 at ratio 0.5 gives 2.
    const double dLimit = std::floor(static_cast<double>(nBaseCount) * dRatio);
    // Clamp so a huge ratio cannot overflow the conversion.
    constexpr double kMaxLimit = 9.2e18;
    // The bound lies just under the int64_t maximum of about 9.223e18; converting a larger double
    // would be undefined.
    if (dLimit >= kMaxLimit) {
        return static_cast<int64_t>(kMaxLimit);
    }
    if (dLimit <= -kMaxLimit) {
        return static_cast<int64_t>(-kMaxLimit);
    }
    return static_cast<int64_t>(dLimit);
}

void COnlineClientConf::SetQueueSizeRatio(double dRatio)
{
    // A negative ratio drops the override; NaN fails the comparison and does the same.
    g_dRatio.store(dRatio >= 0.0 ? dRatio : EnvironmentRatio());
}

uint64_t COnlineClientConf::GetRawQueueMaxBytes()
{
    return ReadCountSetting("NORVA_RAW_QUEUE_MAX_BYTES", kDefaultRawQueueMaxBytes);
}

uint64_t COnlineClientConf::GetMsgQueueMaxBytes()
{
    return ReadCountSetting("NORVA_MSG_QUEUE_MAX_BYTES", kDefaultMsgQueueMaxBytes);
}

uint64_t COnlineClientConf::GetRegMaxEntries()
{
    return ReadCountSetting("NORVA_REG_MAX_ENTRIES", kDefaultRegMaxEntries);
}

uint64_t COnlineClientConf::GetRegMaxEntryBytes()
{
    return ReadCountSetting("NORVA_REG_MAX_ENTRY_BYTES", kDefaultRegMaxEntryBytes);
}

uint64_t COnlineClientConf::GetRegMaxBytesPerUser()
{
    return ReadCountSetting("NORVA_REG_MAX_BYTES_PER_USER", kDefaultRegMaxBytesPerUser);
}
