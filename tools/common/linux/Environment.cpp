/*
 * Hands both strings to setenv, whose last argument 1 overwrites existing values.
 */
#include "common/Environment.h"

#include <cstdlib>

namespace norva {
namespace tools {

bool SetEnvVar(const std::string& strName, const std::string& strValue)
{
    return setenv(strName.c_str(), strValue.c_str(), 1) == 0;
}

}  // namespace tools
}  // namespace norva
