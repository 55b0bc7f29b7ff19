/*
 * Turns a child's raw output into whole lines and lets a test wait for them. The reader thread
 * passes WaitWhileHeld before each read, hands the bytes to AddOutput and finishes with EndOutput.
 * The mutex guards the lines and both flags; m_lineArrived signals new lines as well as the end of
 * the output.
 */
#include "ChildProcess.h"

namespace norva {
namespace test {

namespace {

std::string WithoutCarriageReturn(std::string strLine)
{
    if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
    }
    return strLine;
}

}  // namespace

void CChildProcess::HoldOutput()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bOutputHeld = true;
}

void CChildProcess::ReleaseOutput()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bOutputHeld = false;
    }
    m_outputReleased.notify_all();
}

void CChildProcess::WaitWhileHeld()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_outputReleased.wait(lock, [this] { return !m_bOutputHeld; });
}

std::vector<std::string> CChildProcess::Lines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecLine;
}

std::optional<std::string> CChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                                      std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t nChecked = 0;
    while (true) {
        for (; nChecked < m_vecLine.size(); ++nChecked) {
            // match runs with m_mutex held, so it must not call Lines() or another method that
            // locks it.
            if (match(m_vecLine[nChecked])) {
                return m_vecLine[nChecked];
            }
        }
        // The end is looked at only after the lines, so a match in the final one is still found.
        if (m_bOutputEnded ||
            !m_lineArrived.wait_until(lock, deadline, [&] { return m_bOutputEnded || m_vecLine.size() > nChecked; })) {
            return std::nullopt;
        }
    }
}

void CChildProcess::AddOutput(const char* pData, size_t nSize)
{
    // No lock is needed yet, as this text belongs to the reader thread. Reading "a\r\nb" completes
    // the line "a" and keeps "b" for the next read.
    m_strPending.append(pData, nSize);
    std::vector<std::string> vecComplete;
    size_t nNewline = 0;
    while ((nNewline = m_strPending.find('\n')) != std::string::npos) {
        vecComplete.push_back(WithoutCarriageReturn(m_strPending.substr(0, nNewline)));
        m_strPending.erase(0, nNewline + 1);
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecLine.insert(m_vecLine.end(), vecComplete.begin(), vecComplete.end());
    m_lineArrived.notify_all();
}

void CChildProcess::EndOutput()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_strPending.empty()) {
        m_vecLine.push_back(m_strPending);
    }
    m_bOutputEnded = true;
    m_lineArrived.notify_all();
}

void CChildProcess::WaitOutputEnd(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A held reader may not reach the end, so waiting for it would only use up the time to the
    // deadline.
    m_lineArrived.wait_until(lock, deadline, [this] { return m_bOutputEnded || m_bOutputHeld; });
}

}  // namespace test
}  // namespace norva
