// The programs' --version: the version of the build they come from.
#ifndef NORVA_TOOLS_VERSION_H
#define NORVA_TOOLS_VERSION_H

namespace norva {
namespace tools {

// Prints "<program> <version>" on standard output.
void PrintVersion(const char* pszProgram);

}  // namespace tools
}  // namespace norva

#endif
