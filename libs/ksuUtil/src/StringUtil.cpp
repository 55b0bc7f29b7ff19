/*
 * Turns integers into text in bases 2 to 36 and converts strings between UTF-8 and the local
 * narrow encoding. Both number methods check the base first, report that check through an optional
 * flag and share one digit loop. The encoding methods hand back their input unchanged when it does
 * not convert.
 */
#include "System.h"
#include "platform/KsuUtil.h"

#include <algorithm>

namespace ksu {

namespace {

constexpr int kMinBase = 2;
constexpr int kMaxBase = 36;

std::string Digits(uint64_t nValue, int nBase)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string strText;
    // The body runs once even for 0, which gives "0". Digits come out lowest first: 10 in base 2
    // collects "0101", reversed below to "1010".
    do {
        strText.push_back(kDigits[nValue % static_cast<uint64_t>(nBase)]);
        nValue /= static_cast<uint64_t>(nBase);
    } while (nValue != 0);
    std::reverse(strText.begin(), strText.end());
    return strText;
}

bool IsValidBase(int nBase, bool* pbOk)
{
    const bool bOk = nBase >= kMinBase && nBase <= kMaxBase;
    if (pbOk != nullptr) {
        *pbOk = bOk;
    }
    return bOk;
}

}  // namespace

std::string CStringUtil::IntToString(int64_t nValue, bool* pbOk, int nBase)
{
    if (!IsValidBase(nBase, pbOk)) {
        return std::string();
    }
    // Negate in unsigned arithmetic so the most negative value has a magnitude.
    const uint64_t nMagnitude = nValue < 0 ? 0 - static_cast<uint64_t>(nValue) : static_cast<uint64_t>(nValue);
    return (nValue < 0 ? "-" : "") + Digits(nMagnitude, nBase);
}

std::string CStringUtil::UIntToString(uint64_t nValue, bool* pbOk, int nBase)
{
    if (!IsValidBase(nBase, pbOk)) {
        return std::string();
    }
    return Digits(nValue, nBase);
}

std::string CStringUtil::utf8_s2s(const std::string& strText)
{
    std::string strOut;
    return sys::NarrowFromUtf8(strText, strOut) ? strOut : strText;
}

std::string CStringUtil::s2s_utf8(const std::string& strText)
{
    std::string strOut;
    return sys::Utf8FromNarrow(strText, strOut) ? strOut : strText;
}

}  // namespace ksu
