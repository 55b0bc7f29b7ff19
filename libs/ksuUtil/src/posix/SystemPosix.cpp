#include "System.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ksu {
namespace sys {

namespace {
// The kernel keeps 15 bytes of a thread name plus its terminator.
constexpr size_t kMaxThreadName = 15;
}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

void SetCurrentThreadName(const char* pszName)
{
    std::string strName(pszName != nullptr ? pszName : "");
    strName.resize(std::min(strName.size(), kMaxThreadName));
    pthread_setname_np(pthread_self(), strName.c_str());
}

std::string CurrentThreadName()
{
    char szName[kMaxThreadName + 1] = {};
    pthread_getname_np(pthread_self(), szName, sizeof(szName));
    return szName;
}

// The narrow encoding is UTF-8 here.
bool NarrowFromUtf8(const std::string& strIn, std::string& strOut)
{
    strOut = strIn;
    return true;
}

bool Utf8FromNarrow(const std::string& strIn, std::string& strOut)
{
    strOut = strIn;
    return true;
}

}  // namespace sys
}  // namespace ksu
