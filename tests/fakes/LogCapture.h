// Captures every log line while it lives.
#ifndef NORVA_LOG_CAPTURE_H
#define NORVA_LOG_CAPTURE_H

#include "platform/KsuUtil.h"

#include <mutex>
#include <string>
#include <vector>

namespace norva::test::fake {

class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<ksu::LogRecord> Records() const;
    // Records whose formatted text equals strText.
    size_t Count(const std::string& strText) const;
    // Records with this level, file "IpcPrivate" (or none for line 0) and line.
    std::vector<ksu::LogRecord> AtLine(int nLine) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<ksu::LogRecord> m_vecRecord;
};

}  // namespace norva::test::fake

// The tests' short name for the fakes.
namespace fake = norva::test::fake;

#endif
