/*
 * Prints the given name and NORVA_PROJECT_VERSION as one line.
 */
#include "Version.h"

#include <cstdio>

namespace norva {
namespace tools {

void PrintVersion(const char* pszProgram) { std::printf("%s %s\n", pszProgram, NORVA_PROJECT_VERSION); }

}  // namespace tools
}  // namespace norva
