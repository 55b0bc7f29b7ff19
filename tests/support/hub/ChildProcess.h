// A real process started by a test: its standard output read line by line on a
// thread of its own, standard error into a file, on POSIX optionally as another
// user. On Windows each child has a console of its own (hidden), so that a test
// can press Ctrl+C there without reaching itself or other children.
#ifndef NORVA_TEST_CHILD_PROCESS_H
#define NORVA_TEST_CHILD_PROCESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norva {
namespace test {

struct ChildSpec {
    std::vector<std::string> vecArgv;                         // [0] is the program's path
    std::vector<std::pair<std::string, std::string>> vecEnv;  // set on top of the test's environment
    std::string strStdin;          // written to the child's standard input, which is then closed
    std::string strStderrPath;     // empty: the test's standard error
    bool bStderrToStdout = false;  // standard error into the pipe of standard output (over strStderrPath)
    // >= 0: run wholly as this user and group (real, effective, saved and file-system
    // ids, no way back to root), with vecGroup as the supplementary groups. POSIX
    // only; the test must be root.
    int64_t nUid = -1;
    int64_t nGid = -1;
    std::vector<uint32_t> vecGroup;
};

// The path of a program built with the tests from the file name the build passes:
// POSIX: the build's full path, as given; Windows: that file beside the running test.
std::string ProgramPath(const char* pszFile);

class CChildProcess {
public:
    explicit CChildProcess(const ChildSpec& spec);
    // Kills a child that still runs.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    int Pid() const { return m_nPid; }
    // Once true, Pid() may name another process: signal it no more.
    bool HasExited() const { return m_nExitStatus.has_value(); }
    // The exit status (POSIX: 128 + n after signal n), or nothing when it still runs
    // at the deadline. Its whole output has been read by then, unless it is held.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // While held, the child's standard output is not read (a read under way still
    // ends), so the child finds the pipe full once it has written enough. The
    // destructor releases it.
    void HoldOutput();
    void ReleaseOutput();

    std::vector<std::string> Lines() const;
    // The first line (from the start) that matches, once it has come; nothing when
    // the deadline passes or the output ends without one.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);

private:
    struct CHandles;  // the platform's handles of the process and its output

    // The reader thread: reads standard output to its end.
    void ReadOutput();
    // The reader thread, before each read.
    void WaitWhileHeld();
    // Adds the complete lines of the bytes read (a CR LF ending counts as LF); at
    // the end of the output, the rest.
    void AddOutput(const char* pData, size_t nSize);
    void EndOutput();
    // Once the exit has been seen: everything the child wrote is in Lines() after
    // this, unless the output is held.
    void WaitOutputEnd(std::chrono::steady_clock::time_point deadline);

    int m_nPid = -1;
    std::string m_strPending;  // the reader thread's unfinished line
    std::optional<int> m_nExitStatus;
    mutable std::mutex m_mutex;
    std::condition_variable m_lineArrived;
    std::vector<std::string> m_vecLine;
    bool m_bOutputEnded = false;
    bool m_bOutputHeld = false;
    std::condition_variable m_outputReleased;
    std::unique_ptr<CHandles> m_pHandles;
    std::thread m_reader;
};

}  // namespace test
}  // namespace norva

#endif
