#include "common/Environment.h"

#include <cstdlib>

namespace norva {
namespace tools {

// The C runtime's copy and the process environment both change, so the libraries'
// getenv and the processes the program starts see the value.
bool SetEnvVar(const std::string& strName, const std::string& strValue)
{
    return _putenv_s(strName.c_str(), strValue.c_str()) == 0;
}

}  // namespace tools
}  // namespace norva
