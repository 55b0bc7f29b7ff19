/*
 * Parses with std::from_chars, which ignores the locale, and writes the result only on success.
 */
#include "ArgNumber.h"

#include <charconv>
#include <cmath>

namespace norva {
namespace tools {

bool ParseInteger(const std::string& strText, int64_t nMin, int64_t nMax, int64_t& nValue)
{
    const char* pEnd = strText.data() + strText.size();
    int64_t nParsed = 0;
    const std::from_chars_result result = std::from_chars(strText.data(), pEnd, nParsed);
    // For "12x" parsing stops at the x, short of pEnd, so it fails. Both limits are themselves
    // allowed.
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd || nParsed < nMin || nParsed > nMax) {
        return false;
    }
    nValue = nParsed;
    return true;
}

bool ParseDecimal(const std::string& strText, double dMin, double dMax, double& dValue)
{
    const char* pEnd = strText.data() + strText.size();
    double dParsed = 0.0;
    const std::from_chars_result result = std::from_chars(strText.data(), pEnd, dParsed, std::chars_format::fixed);
    // from_chars also accepts "inf" and "nan", and a NaN would pass both range comparisons.
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd || !std::isfinite(dParsed) ||
        dParsed < dMin || dParsed > dMax) {
        return false;
    }
    dValue = dParsed;
    return true;
}

}  // namespace tools
}  // namespace norva
