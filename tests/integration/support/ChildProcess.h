// A real process started by a test: its standard output read line by line on a
// thread of its own, standard error into a file, optionally another user.
#ifndef NORVA_IT_CHILD_PROCESS_H
#define NORVA_IT_CHILD_PROCESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norva {
namespace it {

struct ChildSpec {
    std::vector<std::string> vecArgv;  // [0] is the program's path
    std::vector<std::pair<std::string, std::string>> vecEnv;  // set on top of the test's environment
    std::string strStdin;      // written to the child's standard input, which is then closed
    std::string strStderrPath; // empty: the test's standard error
    int64_t nUid = -1;         // >= 0: run as this user and group (the test must be root)
    int64_t nGid = -1;
};

class CChildProcess {
public:
    explicit CChildProcess(const ChildSpec& spec);
    // Kills a child that still runs.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    int Pid() const { return m_nPid; }
    // Does nothing once the exit has been seen.
    void SendSignal(int nSignal) const;
    bool HasExited() const { return m_nExitStatus.has_value(); }
    // The exit status (128 + n after signal n), or nothing when it still runs at the
    // deadline. Its whole output has been read by then.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    std::vector<std::string> Lines() const;
    // The first line (from the start) that matches, once it has come; nothing when
    // the deadline passes or the output ends without one.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);

private:
    void ReadOutput(int nFd);

    int m_nPid = -1;
    std::optional<int> m_nExitStatus;
    mutable std::mutex m_mutex;
    std::condition_variable m_lineArrived;
    std::vector<std::string> m_vecLine;
    bool m_bOutputEnded = false;
    std::thread m_reader;
};

}  // namespace it
}  // namespace norva

#endif
