#include "System.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ksu {
namespace sys {

namespace {
// The kernel keeps 15 bytes of a thread name plus its terminator.
constexpr size_t kMaxThreadName = 15;

// Plain write(2) on a blocking descriptor: no stdio buffer or lock is left behind
// for the exit to flush when the reader has stopped.
class CDescriptorLines : public ILineOutput {
public:
    CDescriptorLines(int nFd, bool bOwned) : m_nFd(nFd), m_bOwned(bOwned) {}
    ~CDescriptorLines() override
    {
        if (m_bOwned) {
            close(m_nFd);
        }
    }

    void WriteLine(const std::string& strLine) override
    {
        std::string strBytes;
        strBytes.reserve(strLine.size() + 1);
        strBytes.append(strLine).push_back('\n');
        size_t nDone = 0;
        while (nDone < strBytes.size()) {
            const ssize_t nWritten = write(m_nFd, strBytes.data() + nDone, strBytes.size() - nDone);
            if (nWritten < 0 && errno == EINTR) {
                continue;
            }
            if (nWritten <= 0) {
                return;
            }
            nDone += static_cast<size_t>(nWritten);
        }
    }

private:
    const int m_nFd;
    const bool m_bOwned;
};

}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

// The default slack of 50 us would stretch every tick of a 10 ms loop.
void UseTightTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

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

std::unique_ptr<ILineOutput> OpenStandardOutputLines()
{
    return std::make_unique<CDescriptorLines>(STDOUT_FILENO, false);
}

std::unique_ptr<ILineOutput> OpenStandardErrorLines()
{
    return std::make_unique<CDescriptorLines>(STDERR_FILENO, false);
}

std::unique_ptr<ILineOutput> OpenAppendedFileLines(const std::string& strPath)
{
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return nFd >= 0 ? std::make_unique<CDescriptorLines>(nFd, true) : nullptr;
}

size_t LineEndSize() { return 1; }

uint64_t FileSize(const std::string& strPath)
{
    struct stat info {};
    return stat(strPath.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool RenameFile(const std::string& strFrom, const std::string& strTo)
{
    return std::rename(strFrom.c_str(), strTo.c_str()) == 0;
}

bool RemoveFile(const std::string& strPath) { return unlink(strPath.c_str()) == 0; }

// glibc keeps freed small blocks in its heap; this releases every free page of it.
void TrimHeap() { malloc_trim(0); }

void RunAtExit(void (*pfnAtExit)()) { std::atexit(pfnAtExit); }

}  // namespace sys
}  // namespace ksu
