/*
 * Formats log messages into UTC-stamped lines and hands each to a custom sink or, when none is
 * set, to a background writer on a log file or standard error. The level is checked first, so a
 * filtered message costs no formatting. The sink, path and writer sit in one LogState under a
 * mutex, while the level override is a separate atomic. The standard path looks up the file name
 * for each line, so a changed NORVA_LOG_FILE replaces the writer while the process runs.
 */
#include "RotatingFileLines.h"
#include "System.h"
#include "platform/KsuUtil.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ksu {

namespace {

constexpr int kDefaultMaxLevel = KSU_LOG_INFO;

constexpr size_t kMaxHeldLogBytes = size_t{1} << 20;
constexpr uint64_t kDefaultMaxFileBytes = uint64_t{64} << 20;
constexpr uint64_t kLargestMaxFileBytes = uint64_t{1} << 40;
constexpr const char* kMaxFileBytesVariable = "NORVA_LOG_FILE_MAX_BYTES";
constexpr uint32_t kExitFlushMs = 300;

struct LogState {
    std::mutex mutex;
    std::shared_ptr<CLogMessage::LogSink> pSink;
    std::string strFilePath;
    std::shared_ptr<CLineWriter> pWriter;  // the standard sink's, once a line went there
};

LogState& State()
{
    static LogState* pState = new LogState;  // lives to the end: threads may log at exit
    return *pState;
}

// Zero means no override, which leaves the choice to NORVA_LOG_LEVEL.
std::atomic<int> g_nMaxLevelOverride{0};

int MaxLevel()
{
    const int nOverride = g_nMaxLevelOverride.load();
    if (nOverride > 0) {
        return nOverride;
    }
    const char* pszLevel = std::getenv("NORVA_LOG_LEVEL");
    if (pszLevel == nullptr || *pszLevel == '\0') {
        return kDefaultMaxLevel;
    }
    char* pEnd = nullptr;
    const long nLevel = std::strtol(pszLevel, &pEnd, 10);
    // The number must be positive and reach the end of the text: "4x", "0" and "-1" all give the
    // default.
    return (*pEnd == '\0' && nLevel > 0) ? static_cast<int>(nLevel) : kDefaultMaxLevel;
}

const char* LevelName(int nLevel)
{
    switch (nLevel) {
    case KSU_LOG_FATAL: return "FATAL";
    case KSU_LOG_ERROR: return "ERROR";
    case KSU_LOG_WARNING: return "WARN";
    case KSU_LOG_INFO: return "INFO";
    case KSU_LOG_DEBUG: return "DEBUG";
    default: return "LEVEL?";
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), so no
// platform time-conversion call is needed.
void CivilFromDays(int64_t nDays, int& nYear, unsigned& nMonth, unsigned& nDay)
{
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of the counted year.
    nDays += 719468;
    // An era is 400 years, or 146097 days; the adjustment makes the division round down for
    // negative days.
    const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const unsigned nDoe = static_cast<unsigned>(nDays - nEra * 146097);
    // Takes the leap days out before dividing by 365, which gives a year of the era from 0 to 399.
    const unsigned nYoe = (nDoe - nDoe / 1460 + nDoe / 36524 - nDoe / 146096) / 365;
    const unsigned nDoy = nDoe - (365 * nYoe + nYoe / 4 - nYoe / 100);
    // Months count from March as 0. For 1970-01-01 the shifted day 719468 gives era 4, day 135080
    // of it, year 369, day 306 of that year and month 10, which the lines below turn into day 1,
    // month 1.
    const unsigned nMp = (5 * nDoy + 2) / 153;
    nDay = nDoy - (153 * nMp + 2) / 5 + 1;
    nMonth = nMp < 10 ? nMp + 3 : nMp - 9;
    // January and February belong to the counted year that began the March before, so they add
    // one: 369 + 1600 + 1 = 1970.
    nYear = static_cast<int>(static_cast<int64_t>(nYoe) + nEra * 400 + (nMonth <= 2 ? 1 : 0));
}

std::string UtcTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const int64_t nMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int64_t nSeconds = nMs / 1000;
    int nYear = 0;
    unsigned nMonth = 0;
    unsigned nDay = 0;
    CivilFromDays(nSeconds / 86400, nYear, nMonth, nDay);
    // Seconds since midnight UTC: 3725 prints as 01:02:05.
    const int64_t nInDay = nSeconds % 86400;
    char szTime[40];
    std::snprintf(szTime, sizeof(szTime), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", nYear, nMonth, nDay,
                  static_cast<int>(nInDay / 3600), static_cast<int>(nInDay / 60 % 60), static_cast<int>(nInDay % 60),
                  static_cast<int>(nMs % 1000));
    return szTime;
}

// Control bytes other than tab are escaped, so logged names cannot forge lines.
std::string EscapeControlBytes(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    // Unsigned, so bytes from 0x80 up do not compare as negative and UTF-8 text passes unchanged.
    for (unsigned char c : strText) {
        if (c < 0x20 && c != '\t') {
            // Room for four characters and the terminator: a line feed becomes \x0A.
            char szEscape[5];
            std::snprintf(szEscape, sizeof(szEscape), "\\x%02X", c);
            strOut += szEscape;
        } else {
            strOut.push_back(static_cast<char>(c));
        }
    }
    return strOut;
}

std::string FormatLine(int nLevel, const std::string& strFile, int nLine, const std::string& strText)
{
    std::string strLine =
        UtcTimestamp() + " " + LevelName(nLevel) + " [" + std::to_string(CThreadUtil::GetCurrentThreadId()) + "] ";
    if (!strFile.empty()) {
        strLine += strFile + ":" + std::to_string(nLine) + " ";
    }
    return strLine + EscapeControlBytes(strText);
}

std::string DropNotice(uint64_t nDropped)
{
    return FormatLine(KSU_LOG_WARNING, std::string(), 0,
                      "log output stalled: " + std::to_string(nDropped) + " lines dropped");
}

// The size at which the log file is rotated; empty when the setting is not a
// whole number from 1 to 2^40.
std::optional<uint64_t> ParseMaxFileBytes(const char* pszValue)
{
    // strtoull alone would accept leading blanks and a sign, and would turn "-1" into a huge
    // number.
    if (*pszValue < '0' || *pszValue > '9') {
        return std::nullopt;
    }
    char* pEnd = nullptr;
    const unsigned long long nValue = std::strtoull(pszValue, &pEnd, 10);
    // An overflowing number comes back as the largest value, which the upper limit refuses too.
    if (*pEnd != '\0' || nValue == 0 || nValue > kLargestMaxFileBytes) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(nValue);
}

std::unique_ptr<ILineOutput> OpenLogOutput(const std::string& strPath, uint64_t nMaxFileBytes)
{
    // Standard error serves both when no path is set and when the file cannot be opened.
    std::unique_ptr<ILineOutput> pFile = strPath.empty() ? nullptr : OpenRotatingFileLines(strPath, nMaxFileBytes);
    return pFile ? std::move(pFile) : sys::OpenStandardErrorLines();
}

void FlushAtExit() { CLogMessage::Flush(kExitFlushMs); }

// Under the state's mutex. A new path gets a writer of its own; the old one ends
// once it has written what it holds.
CLineWriter& StandardWriter(LogState& state)
{
    const char* pszPath = std::getenv("NORVA_LOG_FILE");
    const std::string strPath = pszPath != nullptr ? pszPath : "";
    if (!state.pWriter || strPath != state.strFilePath) {
        // Only the first writer registers the exit flush; FlushAtExit looks up the current writer
        // when it runs.
        if (!state.pWriter) {
            sys::RunAtExit(FlushAtExit);
        }
        state.strFilePath = strPath;
        // Read only when a writer is made, so a new limit takes effect with the next change of
        // path.
        const char* pszMaxBytes = std::getenv(kMaxFileBytesVariable);
        const std::optional<uint64_t> nMaxBytes =
            pszMaxBytes != nullptr ? ParseMaxFileBytes(pszMaxBytes) : kDefaultMaxFileBytes;
        state.pWriter = std::make_shared<CLineWriter>(OpenLogOutput(strPath, nMaxBytes.value_or(kDefaultMaxFileBytes)),
                                                      kMaxHeldLogBytes, DropNotice);
        // Written straight to the new writer, as Emit would lock the state's mutex that is already
        // held here.
        if (!nMaxBytes) {
            state.pWriter->Write(FormatLine(KSU_LOG_WARNING, std::string(), 0,
                                            std::string("invalid ") + kMaxFileBytesVariable + " '" + pszMaxBytes +
                                                "': the log file is rotated at " +
                                                std::to_string(kDefaultMaxFileBytes) + " bytes"));
        }
    }
    return *state.pWriter;
}

void Emit(int nLevel, const char* pszFile, int nLine, const std::string& strText)
{
    LogRecord record{nLevel, pszFile != nullptr ? pszFile : "", nLine, strText, std::string()};
    record.strLine = FormatLine(nLevel, record.strFile, nLine, strText);

    LogState& state = State();
    std::shared_ptr<CLogMessage::LogSink> pSink;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // Copied so that the sink runs without the lock: it may log or call SetSink itself, and
        // replacing it meanwhile does not destroy the one being called.
        pSink = state.pSink;
        if (!pSink) {
            StandardWriter(state).Write(std::move(record.strLine));
            return;
        }
    }
    (*pSink)(record);
}

}  // namespace

std::unique_ptr<ILineOutput> OpenStandardOutput() { return sys::OpenStandardOutputLines(); }

CLogMessage* CLogMessage::GetInstance()
{
    static CLogMessage instance;
    return &instance;
}

void CLogMessage::log(int nLevel, const char* pszFile, int nLine, const char* pszFormat, ...)
{
    if (nLevel > MaxLevel() || pszFormat == nullptr) {
        return;
    }
    va_list args;
    va_start(args, pszFormat);
    // The first vsnprintf uses up args, so formatting a second time needs a copy.
    va_list argsCopy;
    va_copy(argsCopy, args);
    char szSmall[512];
    // Returns the full length without the terminator: 511 characters fit in szSmall, while 512
    // need the larger buffer.
    const int nNeeded = std::vsnprintf(szSmall, sizeof(szSmall), pszFormat, args);
    va_end(args);
    std::string strText;
    if (nNeeded >= 0 && static_cast<size_t>(nNeeded) < sizeof(szSmall)) {
        strText.assign(szSmall, static_cast<size_t>(nNeeded));
    } else if (nNeeded >= 0) {
        std::vector<char> vecBuffer(static_cast<size_t>(nNeeded) + 1);
        std::vsnprintf(vecBuffer.data(), vecBuffer.size(), pszFormat, argsCopy);
        strText.assign(vecBuffer.data(), static_cast<size_t>(nNeeded));
    }
    va_end(argsCopy);
    // A formatting error leaves strText empty, and the line is still logged with its time and
    // place.
    Emit(nLevel, pszFile, nLine, strText);
}

void CLogMessage::WriteLogMessage(const char* pszText, int nLevel)
{
    if (nLevel > MaxLevel() || pszText == nullptr) {
        return;
    }
    Emit(nLevel, nullptr, 0, pszText);
}

bool CLogMessage::Flush(uint32_t nTimeoutMs)
{
    LogState& state = State();
    std::shared_ptr<CLineWriter> pWriter;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // The copy keeps the writer alive during a flush outside the lock, even if a new path
        // replaces it.
        pWriter = state.pWriter;
    }
    // Without a writer no line has gone to the standard output path, so there is nothing to wait
    // for.
    return !pWriter || pWriter->Flush(nTimeoutMs);
}

void CLogMessage::SetSink(LogSink sink)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    // An empty function removes the sink and brings back the standard writer.
    state.pSink = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

void CLogMessage::SetMaxLevel(int nLevel) { g_nMaxLevelOverride.store(nLevel > 0 ? nLevel : 0); }

}  // namespace ksu
