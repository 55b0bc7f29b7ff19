// Strict parsing of numeric command-line values: the whole text must be the
// number (no sign of '+', no spaces, no trailing bytes) and lie within the range.
#ifndef NORVA_TOOLS_ARG_NUMBER_H
#define NORVA_TOOLS_ARG_NUMBER_H

#include <cstdint>
#include <string>

namespace norva {
namespace tools {

bool ParseInteger(const std::string& strText, int64_t nMin, int64_t nMax, int64_t& nValue);
// A finite decimal number, e.g. "0.5" or "2".
bool ParseDecimal(const std::string& strText, double dMin, double dMax, double& dValue);

}  // namespace tools
}  // namespace norva

#endif
