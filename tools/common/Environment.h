// Settings of the agent libraries are environment variables read at use; the
// programs' flags set them before anything reads them.
#ifndef NORVA_TOOLS_ENVIRONMENT_H
#define NORVA_TOOLS_ENVIRONMENT_H

#include <string>

namespace norva {
namespace tools {

// Sets (or replaces) the variable for this process and the processes it starts.
// Call before other threads run: the C library's environment is not thread-safe.
bool SetEnvVar(const std::string& strName, const std::string& strValue);

}  // namespace tools
}  // namespace norva

#endif
