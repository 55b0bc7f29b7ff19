/*
 * Runs a program as a child through fork and execve, feeds it its input and collects its output on
 * a reader thread. The constructor prepares all memory before the fork, starts the reader and only
 * then writes the input. WaitExit reaps the child and stores its status in m_nExitStatus; the
 * destructor kills and reaps a child without one, then joins the reader.
 */
#include "ChildProcess.h"

#include "Wait.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

extern char** environ;

namespace norva {
namespace test {

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& vecEnv)
{
    std::vector<std::string> vecMerged;
    for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry) {
        const std::string strEntry = *ppEntry;
        bool bReplaced = false;
        for (const auto& entry : vecEnv) {
            // Comparing up to and including "=" keeps a new value for "A" from removing "AB=1".
            bReplaced = bReplaced || strEntry.compare(0, entry.first.size() + 1, entry.first + "=") == 0;
        }
        if (!bReplaced) {
            vecMerged.push_back(strEntry);
        }
    }
    for (const auto& entry : vecEnv) {
        vecMerged.push_back(entry.first + "=" + entry.second);
    }
    return vecMerged;
}

// The pointers lead into vecText, which must stay alive and unchanged until exec. execve needs the
// closing null.
std::vector<char*> PointerArray(std::vector<std::string>& vecText)
{
    std::vector<char*> vecPointer;
    vecPointer.reserve(vecText.size() + 1);
    for (std::string& strText : vecText) {
        vecPointer.push_back(strText.data());
    }
    vecPointer.push_back(nullptr);
    return vecPointer;
}

// The supplementary groups go to setgroups as they are.
static_assert(std::is_same<gid_t, uint32_t>::value, "gid_t is a 32-bit unsigned id");

// In the forked child, before exec: async-signal-safe calls only.
[[noreturn]] void BecomeChild(const ChildSpec& spec, int nStdinFd, int nStdoutFd, int nStderrFd, char** ppArgv,
                              char** ppEnv)
{
    // Both the signal mask and an ignored SIGPIPE survive exec, so the child would otherwise
    // inherit them from the test process.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // dup2 leaves close-on-exec off on the copies, so they stay open across exec while the
    // O_CLOEXEC originals do not.
    dup2(nStdinFd, STDIN_FILENO);
    dup2(nStdoutFd, STDOUT_FILENO);
    if (spec.bStderrToStdout) {
        dup2(nStdoutFd, STDERR_FILENO);
    } else if (nStderrFd >= 0) {
        dup2(nStderrFd, STDERR_FILENO);
    }
    // Sockets of the test's own clients must not live on in the child.
    if (close_range(3, UINT_MAX, 0) != 0) {
        // Fallback for a kernel without close_range.
        for (int nFd = 3; nFd < 65536; ++nFd) {
            close(nFd);
        }
    }
    // Groups and gid change before the uid, because a process that has given up root may no longer
    // change them. A negative nUid keeps the test's own identity.
    if (spec.nUid >= 0) {
        const uid_t nUid = static_cast<uid_t>(spec.nUid);
        const gid_t nGid = static_cast<gid_t>(spec.nGid);
        // Once every uid is not root the capabilities are gone too: setuid(0) must fail.
        if (setgroups(spec.vecGroup.size(), spec.vecGroup.data()) != 0 || setresgid(nGid, nGid, nGid) != 0 ||
            setresuid(nUid, nUid, nUid) != 0 || (nUid != 0 && setuid(0) == 0)) {
            _exit(126);
        }
    }
    // No PATH search takes place, so the first argument must be a path. execve returns only on
    // failure, and _exit then avoids running the test process's exit handlers in the child.
    execve(ppArgv[0], ppArgv, ppEnv);
    _exit(127);
}

// A child may end before it reads its input.
void IgnoreBrokenPipes()
{
    // The static makes this happen once per process. Writing to a child that is gone then fails
    // with EPIPE instead of killing the test.
    static const auto s_pfnPrevious = signal(SIGPIPE, SIG_IGN);
    (void)s_pfnPrevious;
}

void WriteAll(int nFd, const std::string& strData)
{
    size_t nDone = 0;
    while (nDone < strData.size()) {
        const ssize_t nWritten = write(nFd, strData.data() + nDone, strData.size() - nDone);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        // The rest of the input is dropped without an error, since a child may end without reading
        // it.
        if (nWritten <= 0) {
            return;
        }
        nDone += static_cast<size_t>(nWritten);
    }
}

}  // namespace

struct CChildProcess::CHandles {
    int nStdoutFd = -1;
};

std::string ProgramPath(const char* pszFile) { return pszFile; }

CChildProcess::CChildProcess(const ChildSpec& spec) : m_pHandles(std::make_unique<CHandles>())
{
    IgnoreBrokenPipes();
    // Copied and laid out before the fork: in a process with threads, the child may not allocate
    // memory until exec.
    std::vector<std::string> vecArgv = spec.vecArgv;
    std::vector<std::string> vecEnv = MergedEnvironment(spec.vecEnv);
    std::vector<char*> vecArgvPtr = PointerArray(vecArgv);
    std::vector<char*> vecEnvPtr = PointerArray(vecEnv);
    int arrStdin[2];
    int arrStdout[2];
    if (pipe2(arrStdin, O_CLOEXEC) != 0 || pipe2(arrStdout, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    // O_APPEND without truncation: a second program given the same path adds to what is there.
    const int nStderrFd = spec.strStderrPath.empty()
                              ? -1
                              : open(spec.strStderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    m_nPid = fork();
    if (m_nPid == 0) {
        BecomeChild(spec, arrStdin[0], arrStdout[1], nStderrFd, vecArgvPtr.data(), vecEnvPtr.data());
    }
    // The parent must drop its copy of the output's write end, or the reader would never see the
    // end of the output.
    close(arrStdin[0]);
    close(arrStdout[1]);
    if (nStderrFd >= 0) {
        close(nStderrFd);
    }
    if (m_nPid < 0) {
        close(arrStdin[1]);
        close(arrStdout[0]);
        throw std::runtime_error("fork failed");
    }
    m_pHandles->nStdoutFd = arrStdout[0];
    // Started before the input is written: a child that prints while it reads could otherwise fill
    // its output pipe and stop reading, and both sides would block.
    m_reader = std::thread([this] { ReadOutput(); });
    WriteAll(arrStdin[1], spec.strStdin);
    // Gives the child end of file on its input.
    close(arrStdin[1]);
}

CChildProcess::~CChildProcess()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (!m_nExitStatus) {
        kill(m_nPid, SIGKILL);
        int nStatus = 0;
        while (waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }
    // Precedes the join because the reader passes through WaitWhileHeld on every round.
    ReleaseOutput();
    m_reader.join();
}

std::optional<int> CChildProcess::WaitExit(std::chrono::milliseconds timeout)
{
    // Fixed before the first wait, so that exit and remaining output share one time limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool bExited = WaitUntil(
        [this] {
            int nStatus = 0;
            if (!m_nExitStatus && waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
                // Death by a signal is reported as a shell does: SIGKILL, 9, becomes 137.
                m_nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            }
            return m_nExitStatus.has_value();
        },
        timeout);
    if (!bExited) {
        return std::nullopt;
    }
    WaitOutputEnd(deadline);
    return m_nExitStatus;
}

void CChildProcess::ReadOutput()
{
    char arrBuffer[65536];
    while (true) {
        WaitWhileHeld();
        // Returns 0 only when every copy of the write end is closed, including those held by the
        // child's own children.
        const ssize_t nRead = read(m_pHandles->nStdoutFd, arrBuffer, sizeof(arrBuffer));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead <= 0) {
            break;
        }
        AddOutput(arrBuffer, static_cast<size_t>(nRead));
    }
    close(m_pHandles->nStdoutFd);
    EndOutput();
}

}  // namespace test
}  // namespace norva
