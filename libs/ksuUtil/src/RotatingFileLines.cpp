/*
 * Appends lines to a log file and, when the next line would pass the size limit, moves the file
 * aside under a numbered name and starts anew. The size is counted in memory from the one found at
 * opening.
 */
#include "RotatingFileLines.h"

#include "System.h"

namespace ksu {

namespace {

class CRotatingFileLines : public ILineOutput {
public:
    CRotatingFileLines(std::string strPath, uint64_t nMaxBytes, std::unique_ptr<ILineOutput> pFile)
        : m_strPath(std::move(strPath)), m_nMaxBytes(nMaxBytes), m_nBytes(sys::FileSize(m_strPath)),
          m_pOutput(std::move(pFile))
    {}

    void WriteLine(const std::string& strLine) override
    {
        const uint64_t nLineBytes = strLine.size() + sys::LineEndSize();
        // An empty file takes even a line above the limit, since rotating would gain no room.
        if (m_bRotating && m_nBytes > 0 && m_nBytes + nLineBytes > m_nMaxBytes) {
            Rotate();
        }
        m_pOutput->WriteLine(strLine);
        m_nBytes += nLineBytes;
    }

private:
    std::string OldFile(int nIndex) const { return m_strPath + "." + std::to_string(nIndex); }

    // A file that cannot be moved aside is removed: the log stays bounded.
    void Rotate()
    {
        // Closed first, because Windows may refuse to rename an open file.
        m_pOutput.reset();
        // Runs from the oldest down, so no file lands on one still to be moved: with three kept,
        // .2 becomes .3 before .1 becomes .2.
        for (int nIndex = kKeptLogFiles - 1; nIndex >= 1; --nIndex) {
            sys::RenameFile(OldFile(nIndex), OldFile(nIndex + 1));
        }
        if (!sys::RenameFile(m_strPath, OldFile(1))) {
            sys::RemoveFile(m_strPath);
        }
        m_nBytes = 0;
        m_pOutput = sys::OpenAppendedFileLines(m_strPath);
        if (!m_pOutput) {
            m_pOutput = sys::OpenStandardErrorLines();
            // Standard error has no file to move aside.
            m_bRotating = false;
        }
    }

    // Must stay declared before m_nBytes, whose initialiser reads it.
    const std::string m_strPath;
    const uint64_t m_nMaxBytes;
    uint64_t m_nBytes;
    bool m_bRotating = true;
    std::unique_ptr<ILineOutput> m_pOutput;
};

}  // namespace

std::unique_ptr<ILineOutput> OpenRotatingFileLines(const std::string& strPath, uint64_t nMaxBytes)
{
    std::unique_ptr<ILineOutput> pFile = sys::OpenAppendedFileLines(strPath);
    if (!pFile) {
        return nullptr;
    }
    return std::make_unique<CRotatingFileLines>(strPath, nMaxBytes, std::move(pFile));
}

}  // namespace ksu
