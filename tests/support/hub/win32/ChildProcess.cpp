/*
 * Starts a child process with redirected standard handles and its own environment, collects its
 * output on a reader thread and reports its exit code. The constructor builds the command line and
 * environment block, creates the pipes and the process under one mutex, starts the reader and then
 * writes the child's input. WaitExit waits for the process and then for the end of its output. The
 * destructor ends a child with no recorded exit status and joins the reader before it closes the
 * process handle.
 */
#include "ChildProcess.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace norva {
namespace test {

namespace {

// A command line that the C runtime's argument parsing splits back into exactly these arguments.
std::string QuotedArgument(const std::string& strArg)
{
    // An empty argument needs quotes too, or it would vanish from the line. Backslashes alone need
    // none, since they are literal when no quote follows.
    if (!strArg.empty() && strArg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return strArg;
    }
    std::string strQuoted = "\"";
    // Backslashes are held back until the next character shows how many to write: one before a
    // quote becomes three and the quote, one before a letter stays one.
    size_t nBackslashes = 0;
    for (char c : strArg) {
        if (c == '\\') {
            ++nBackslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        strQuoted.append(c == '"' ? 2 * nBackslashes + 1 : nBackslashes, '\\');
        strQuoted.push_back(c);
        nBackslashes = 0;
    }
    strQuoted.append(2 * nBackslashes, '\\');
    strQuoted.push_back('"');
    return strQuoted;
}

std::string CommandLine(const std::vector<std::string>& vecArgv)
{
    std::string strLine;
    for (const std::string& strArg : vecArgv) {
        strLine += (strLine.empty() ? "" : " ") + QuotedArgument(strArg);
    }
    return strLine;
}

// The '=' must stand right after the name, so the entry PATHEXT=.COM does not match PATH. The size
// check comes first to keep that index in range.
bool SameName(const std::string& strEntry, const std::string& strName)
{
    if (strEntry.size() <= strName.size() || strEntry[strName.size()] != '=') {
        return false;
    }
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    for (size_t i = 0; i < strName.size(); ++i) {
        if (upper(strEntry[i]) != upper(strName[i])) {
            return false;
        }
    }
    return true;
}

// The test's environment with the child's own variables set on top, as a block of
// NUL-terminated entries; names are case-insensitive.
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& vecEnv)
{
    std::string strBlock;
    char* pszStrings = GetEnvironmentStringsA();
    // The system's block ends with an empty string, so each step skips one entry and its NUL until
    // it meets that.
    for (const char* pszEntry = pszStrings; *pszEntry != '\0'; pszEntry += std::strlen(pszEntry) + 1) {
        const std::string strEntry = pszEntry;
        bool bReplaced = false;
        for (const auto& entry : vecEnv) {
            bReplaced = bReplaced || SameName(strEntry, entry.first);
        }
        if (!bReplaced) {
            // Adding the character '\0' stores the terminator in the string; a literal "\0" would
            // add nothing.
            strBlock += strEntry + '\0';
        }
    }
    FreeEnvironmentStringsA(pszStrings);
    for (const auto& entry : vecEnv) {
        strBlock += entry.first + "=" + entry.second + '\0';
    }
    // One more NUL ends the block: A=1 and B=2 give A=1\0B=2\0\0.
    return strBlock + '\0';
}

// Duplicates the handle so that the child can inherit it while the original keeps its own inherit
// flag. A missing handle or a failed duplication gives INVALID_HANDLE_VALUE.
HANDLE InheritableCopy(HANDLE hHandle)
{
    HANDLE hCopy = INVALID_HANDLE_VALUE;
    if (hHandle == nullptr || hHandle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), hHandle, GetCurrentProcess(), &hCopy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return INVALID_HANDLE_VALUE;
    }
    return hCopy;
}

// Without a path the child shares the test's standard error. With one, FILE_APPEND_DATA without
// general write access puts each write at the end of the file. The caller closes the result in
// both cases.
HANDLE StderrHandle(const std::string& strPath)
{
    if (strPath.empty()) {
        return InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(strPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseValid(HANDLE hHandle)
{
    if (hHandle != nullptr && hHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(hHandle);
    }
}

void WriteAll(HANDLE hPipe, const std::string& strData)
{
    size_t nDone = 0;
    while (nDone < strData.size()) {
        DWORD nWritten = 0;
        if (!WriteFile(hPipe, strData.data() + nDone, static_cast<DWORD>(strData.size() - nDone), &nWritten, nullptr)) {
            return;  // the child ended before it read everything
        }
        nDone += nWritten;
    }
}

// The ends a child inherits exist only while this is held, so a child started
// meanwhile on another thread cannot inherit them (and keep a pipe open).
std::mutex s_inheritMutex;

}  // namespace

// The destructor closes hProcess, while the reader thread closes hStdoutRead when the output ends.
struct CChildProcess::CHandles {
    HANDLE hProcess = nullptr;
    HANDLE hStdoutRead = nullptr;
};

// Replaces the file name in the running executable's path. If no separator is found, npos + 1
// wraps to 0 and the result is pszFile alone.
std::string ProgramPath(const char* pszFile)
{
    char szModule[MAX_PATH];
    const DWORD nLength = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    const std::string strModule(szModule, nLength);
    return strModule.substr(0, strModule.find_last_of("\\/") + 1) + pszFile;
}

CChildProcess::CChildProcess(const ChildSpec& spec) : m_pHandles(std::make_unique<CHandles>())
{
    if (spec.nUid >= 0) {
        throw std::runtime_error("running a child as another user is POSIX only");
    }
    std::string strCommandLine = CommandLine(spec.vecArgv);
    std::string strEnvironment = EnvironmentBlock(spec.vecEnv);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE hStdinRead = nullptr;
    HANDLE hStdinWrite = nullptr;
    HANDLE hStdoutWrite = nullptr;
    PROCESS_INFORMATION process{};
    {
        std::lock_guard<std::mutex> guard(s_inheritMutex);
        if (!CreatePipe(&hStdinRead, &hStdinWrite, &inheritable, 0) ||
            !CreatePipe(&m_pHandles->hStdoutRead, &hStdoutWrite, &inheritable, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        // Both ends of each pipe were created inheritable. The test's ends must not be: a child
        // holding the write end of its own input would never see that input end.
        SetHandleInformation(hStdinWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_pHandles->hStdoutRead, HANDLE_FLAG_INHERIT, 0);
        const HANDLE hStderr = spec.bStderrToStdout ? hStdoutWrite : StderrHandle(spec.strStderrPath);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = hStdinRead;
        startup.hStdOutput = hStdoutWrite;
        startup.hStdError = hStderr;
        // vecArgv must not be empty, as its first entry names the program. The new console keeps a
        // Ctrl+C pressed on it away from the test.
        const BOOL bCreated = CreateProcessA(spec.vecArgv[0].c_str(), strCommandLine.data(), nullptr, nullptr, TRUE,
                                             CREATE_NEW_CONSOLE, strEnvironment.data(), nullptr, &startup, &process);
        // Read before the handles are closed, since those calls may change the last error.
        const DWORD nError = GetLastError();
        // The test gives up its copies of the child's ends; while it held hStdoutWrite, the reader
        // would never see the output end.
        CloseValid(hStdinRead);
        CloseValid(hStdoutWrite);
        // With the two streams merged, hStderr is hStdoutWrite, which is closed already.
        if (!spec.bStderrToStdout) {
            CloseValid(hStderr);
        }
        // A constructor that throws runs no destructor, so the test's own pipe ends are closed
        // here.
        if (!bCreated) {
            CloseValid(hStdinWrite);
            CloseValid(m_pHandles->hStdoutRead);
            throw std::runtime_error("cannot start " + spec.vecArgv[0] + ": error " + std::to_string(nError));
        }
    }
    CloseHandle(process.hThread);
    m_pHandles->hProcess = process.hProcess;
    m_nPid = static_cast<int>(process.dwProcessId);
    // The reader starts before the input is written. Otherwise a child that answers while it reads
    // could fill the output pipe, and both processes would wait for each other.
    m_reader = std::thread([this] { ReadOutput(); });
    WriteAll(hStdinWrite, spec.strStdin);
    // Closing the write end is what lets the child see the end of its input.
    CloseHandle(hStdinWrite);
}

CChildProcess::~CChildProcess()
{
    if (!m_nExitStatus) {
        TerminateProcess(m_pHandles->hProcess, 137);
        WaitForSingleObject(m_pHandles->hProcess, INFINITE);
    }
    // ReleaseOutput comes before the join because the reader passes WaitWhileHeld before each
    // read, and the join could not return while it waited there.
    ReleaseOutput();
    m_reader.join();
    CloseHandle(m_pHandles->hProcess);
}

std::optional<int> CChildProcess::WaitExit(std::chrono::milliseconds timeout)
{
    // One deadline covers both waits: if the process takes 3 of 10 seconds, 7 are left for the
    // output.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!m_nExitStatus) {
        if (WaitForSingleObject(m_pHandles->hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD nExitCode = 0;
        GetExitCodeProcess(m_pHandles->hProcess, &nExitCode);
        m_nExitStatus = static_cast<int>(nExitCode);
    }
    WaitOutputEnd(deadline);
    return m_nExitStatus;
}

void CChildProcess::ReadOutput()
{
    char arrBuffer[65536];
    DWORD nRead = 0;
    while (true) {
        WaitWhileHeld();
        // Once the last write end is closed and the pipe is empty, ReadFile fails, so a failure
        // here is the ordinary end of the output.
        if (!ReadFile(m_pHandles->hStdoutRead, arrBuffer, sizeof(arrBuffer), &nRead, nullptr) || nRead == 0) {
            break;
        }
        AddOutput(arrBuffer, nRead);
    }
    CloseHandle(m_pHandles->hStdoutRead);
    EndOutput();
}

}  // namespace test
}  // namespace norva
