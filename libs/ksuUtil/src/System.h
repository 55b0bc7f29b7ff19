// What ksuUtil needs of the operating system; one implementation per platform.
#ifndef KSUUTIL_SYSTEM_H
#define KSUUTIL_SYSTEM_H

#include "platform/KsuUtil.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ksu {
namespace sys {

uint64_t CurrentThreadId();
void SetCurrentThreadName(const char* pszName);
std::string CurrentThreadName();
// Lets the calling thread's timed sleeps end as close to their time as the
// system allows.
void UseTightTimerSlack();
// The local narrow encoding to and from UTF-8; false when the text does not convert.
bool NarrowFromUtf8(const std::string& strIn, std::string& strOut);
bool Utf8FromNarrow(const std::string& strIn, std::string& strOut);

// Line outputs with the platform's line end. The standard streams stay open; a
// file is opened for appending (nullptr when it cannot be) and closed at the end.
std::unique_ptr<ILineOutput> OpenStandardOutputLines();
std::unique_ptr<ILineOutput> OpenStandardErrorLines();
std::unique_ptr<ILineOutput> OpenAppendedFileLines(const std::string& strPath);
// The bytes that end each line of these outputs.
size_t LineEndSize();
// The size of the file at the path; 0 when there is none.
uint64_t FileSize(const std::string& strPath);
// Renames the file, replacing one at the new path; false when it cannot.
bool RenameFile(const std::string& strFrom, const std::string& strTo);
bool RemoveFile(const std::string& strPath);
// Returns the allocator's free memory to the system where it can.
void TrimHeap();
// Runs the function at the process's exit where other threads still run then.
void RunAtExit(void (*pfnAtExit)());

}  // namespace sys
}  // namespace ksu

#endif
