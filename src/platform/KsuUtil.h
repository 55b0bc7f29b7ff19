// ksuUtil as the library uses it: locks, the thread base, logging, string
// conversion and sleep; and for the hub, the line writer behind the log. Every call here may be made from any thread unless a
// paragraph says otherwise.
#ifndef NORVA_PLATFORM_KSUUTIL_H
#define NORVA_PLATFORM_KSUUTIL_H

#include "platform/PlatformExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace ksu {

// A plain mutex. Never re-entered by the library.
class KSUUTIL_API CMutexUtil {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a CMutexUtil exclusively until the guard ends.
class KSUUTIL_API CMutexLockUtil {
public:
    explicit CMutexLockUtil(CMutexUtil& mutex) : m_rMutex(mutex) { m_rMutex.Lock(); }
    ~CMutexLockUtil() { m_rMutex.Unlock(); }
    CMutexLockUtil(const CMutexLockUtil&) = delete;
    CMutexLockUtil& operator=(const CMutexLockUtil&) = delete;

private:
    CMutexUtil& m_rMutex;
};

// Reader-writer lock: shared holds exclude writers, the write hold excludes all.
class KSUUTIL_API CReadWriteLockUtil {
public:
    void LockShared() { m_lock.lock_shared(); }
    void UnlockShared() { m_lock.unlock_shared(); }
    void LockExclusive() { m_lock.lock(); }
    void UnlockExclusive() { m_lock.unlock(); }

private:
    std::shared_mutex m_lock;
};

class KSUUTIL_API CReadLockUtil {
public:
    explicit CReadLockUtil(CReadWriteLockUtil& lock) : m_rLock(lock) { m_rLock.LockShared(); }
    ~CReadLockUtil() { m_rLock.UnlockShared(); }
    CReadLockUtil(const CReadLockUtil&) = delete;
    CReadLockUtil& operator=(const CReadLockUtil&) = delete;

private:
    CReadWriteLockUtil& m_rLock;
};

class KSUUTIL_API CWriteLockUtil {
public:
    explicit CWriteLockUtil(CReadWriteLockUtil& lock) : m_rLock(lock) { m_rLock.LockExclusive(); }
    ~CWriteLockUtil() { m_rLock.UnlockExclusive(); }
    CWriteLockUtil(const CWriteLockUtil&) = delete;
    CWriteLockUtil& operator=(const CWriteLockUtil&) = delete;

private:
    CReadWriteLockUtil& m_rLock;
};

// Owns one thread that runs the virtual run(). startThread is false while a
// thread still runs (or when it cannot be created); waitForThreadFinish joins and
// returns at once when none runs. The destructor joins a thread that is still
// joinable, so a derived class must make run() return before it is destroyed.
class KSUUTIL_API CThreadUtil {
public:
    CThreadUtil();
    virtual ~CThreadUtil();
    CThreadUtil(const CThreadUtil&) = delete;
    CThreadUtil& operator=(const CThreadUtil&) = delete;

    bool startThread();
    void waitForThreadFinish();
    bool IsThreadRunning() const;

    // The calling thread's id (Linux: gettid).
    static uint64_t GetCurrentThreadId();
    // Names the calling thread (Linux: 15 bytes at most).
    static void SetThreadName(const char* pszName);
    // The calling thread's name, as the system keeps it (test control).
    static std::string GetThreadName();

protected:
    virtual void run() = 0;

private:
    std::thread m_thread;
};

enum KsuLogLevel {
    KSU_LOG_FATAL = 1,
    KSU_LOG_ERROR = 2,
    KSU_LOG_WARNING = 3,
    KSU_LOG_INFO = 4,
    KSU_LOG_DEBUG = 5,
};

// One log record, as a sink receives it. strFile is empty and nLine 0 for fixed
// texts written with WriteLogMessage.
struct LogRecord {
    int nLevel;
    std::string strFile;
    int nLine;
    std::string strText;  // the formatted text, before control bytes are escaped
    std::string strLine;  // the whole line as written (time, level, thread, place, text)
};

// One line per call. Lines above the maximum level (NORVA_LOG_LEVEL, default 4)
// are not written. The standard sink is standard error, or the file NORVA_LOG_FILE
// (read at each line; another path starts a new file, while the lines already
// queued for the old one are still written there). The file is rotated before a
// line would take it past NORVA_LOG_FILE_MAX_BYTES (read when the file is opened;
// default 64 MiB): F becomes F.1, up to F.3, and F starts empty, on the writer's
// thread. It never blocks the caller:
// lines go through a CLineWriter holding at most 1 MiB, so a log nobody reads
// loses lines instead of stopping the threads that log, and once it is read again
// a warning line "log output stalled: N lines dropped" stands where they were.
// On POSIX the library flushes the log at exit for at most 300 ms; on Windows,
// where a library's exit handlers run after the other threads have ended, a host
// that wants its last lines calls Flush before it returns from main.
class KSUUTIL_API CLogMessage {
public:
    static CLogMessage* GetInstance();

    void log(int nLevel, const char* pszFile, int nLine, const char* pszFormat, ...) NORVA_PRINTF_FORMAT(5, 6);
    static void WriteLogMessage(const char* pszText, int nLevel);
    // Waits until the standard sink has written every line logged so far to the
    // current file (or standard error), at most nTimeoutMs (see
    // CLineWriter::Flush); false when the time ran out.
    static bool Flush(uint32_t nTimeoutMs);

    // Host and test controls. A sink replaces the standard one and is called on the
    // logging thread itself; an empty function restores the standard one.
    // SetMaxLevel overrides NORVA_LOG_LEVEL; 0 restores it.
    using LogSink = std::function<void(const LogRecord&)>;
    static void SetSink(LogSink sink);
    static void SetMaxLevel(int nLevel);
};

// Where a CLineWriter writes. Called on the writer's thread only.
class ILineOutput {
public:
    virtual ~ILineOutput() = default;
    // Writes the line and the platform's line end, waiting as long as the reader
    // takes to make room. A line the output fails to take is lost.
    virtual void WriteLine(const std::string& strLine) = 0;
};

// The process's standard output (left open when the output object ends).
KSUUTIL_API std::unique_ptr<ILineOutput> OpenStandardOutput();

// Lines written in order by a thread of its own, so that no caller ever waits for
// a slow or stalled reader. Write queues the line while fewer than nMaxBytes are
// held (a longer line only when nothing is held), and drops and counts it
// otherwise; when writing resumes, the line dropLine(count) is written in the
// place of each run of dropped lines. The thread is never joined: a write the
// reader never takes cannot hold up anyone's exit, and the process's end ends it.
// Any thread may call Write and Flush.
class KSUUTIL_API CLineWriter {
public:
    using DropLine = std::function<std::string(uint64_t nDropped)>;

    CLineWriter(std::unique_ptr<ILineOutput> pOutput, size_t nMaxBytes, DropLine dropLine);
    // Returns at once; the thread still writes the lines queued and then ends.
    ~CLineWriter();
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;

    // The line without its end; false when it was dropped. When no thread could be
    // started, the line is written on the calling thread.
    bool Write(std::string strLine);
    // Waits until every line queued before the call has been written, at most
    // nTimeoutMs; false when the time ran out. After a flush has run out of time,
    // later ones return false at once until the output takes another line.
    bool Flush(uint32_t nTimeoutMs);
    uint64_t DroppedTotal() const;

private:
    struct CCore;
    std::shared_ptr<CCore> m_pCore;
};

class KSUUTIL_API CStringUtil {
public:
    // Decimal (or any base 2..36) text of the value; zero gives "0". *pbOk, when
    // given, is set false for an unsupported base.
    static std::string IntToString(int64_t nValue, bool* pbOk, int nBase);
    static std::string UIntToString(uint64_t nValue, bool* pbOk, int nBase);
    // UTF-8 to the local narrow encoding and back. The identity where the narrow
    // encoding is UTF-8; text that does not convert comes back unchanged.
    static std::string utf8_s2s(const std::string& strText);
    static std::string s2s_utf8(const std::string& strText);
};

class KSUUTIL_API CToolUtil {
public:
    // A thread that sleeps again within one period wakes on that period's grid.
    static void msleep(uint64_t nMilliseconds);
    // Test control: route msleep to a function instead of sleeping; an empty
    // function restores real sleep.
    using SleepHook = std::function<void(uint64_t)>;
    static void SetSleepHook(SleepHook hook);
    // Gives what the allocator holds free back to the system where it can, so a
    // large release shows in the process's memory. Any thread; on a large heap it
    // may take milliseconds.
    static void ReleaseFreeMemory();
};

}  // namespace ksu

#endif
