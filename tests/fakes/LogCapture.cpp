/*
 * Collects log records in memory by installing a sink in ksu::CLogMessage for the lifetime of the
 * object. The sink appends each record it gets to one vector, and the query methods copy or count
 * from it. One mutex guards that vector, so a test can read it while other threads log.
 */
#include "LogCapture.h"

namespace norva::test::fake {

CLogCapture::CLogCapture()
{
    ksu::CLogMessage::SetMaxLevel(ksu::KSU_LOG_DEBUG);
    ksu::CLogMessage::SetSink([this](const ksu::LogRecord& record) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecRecord.push_back(record);
    });
}

CLogCapture::~CLogCapture()
{
    // The sink captured this, so it is removed before the mutex and vector it uses are destroyed.
    ksu::CLogMessage::SetSink(nullptr);
    ksu::CLogMessage::SetMaxLevel(0);
}

std::vector<ksu::LogRecord> CLogCapture::Records() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecRecord;
}

size_t CLogCapture::Count(const std::string& strText) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t nCount = 0;
    for (const ksu::LogRecord& record : m_vecRecord) {
        nCount += record.strText == strText ? 1 : 0;
    }
    return nCount;
}

std::vector<ksu::LogRecord> CLogCapture::AtLine(int nLine) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<ksu::LogRecord> vecFound;
    for (const ksu::LogRecord& record : m_vecRecord) {
        if (record.nLine == nLine) {
            vecFound.push_back(record);
        }
    }
    return vecFound;
}

void CLogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecRecord.clear();
}

}  // namespace norva::test::fake
