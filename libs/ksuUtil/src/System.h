// What ksuUtil needs of the operating system; one implementation per platform.
#ifndef KSUUTIL_SYSTEM_H
#define KSUUTIL_SYSTEM_H

#include <cstdint>
#include <string>

namespace ksu {
namespace sys {

uint64_t CurrentThreadId();
void SetCurrentThreadName(const char* pszName);
std::string CurrentThreadName();
// The local narrow encoding to and from UTF-8; false when the text does not convert.
bool NarrowFromUtf8(const std::string& strIn, std::string& strOut);
bool Utf8FromNarrow(const std::string& strIn, std::string& strOut);

}  // namespace sys
}  // namespace ksu

#endif
