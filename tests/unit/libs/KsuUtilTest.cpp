/*
 * Tests the ksu utilities from plain conversions up to threads: number and text conversion, log
 * records, log files with rotation, the queued line writer, thread start and naming, and the sleep
 * hook. Log settings belong to the whole process, so the log fixtures undo their sink, level and
 * environment changes in TearDown. File lines are written on another thread, so those tests flush
 * before they read. The line writer tests hold that thread at a gate in a shared GateState, which
 * fixes what is still queued when the next line is offered.
 */
#include "platform/KsuUtil.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct IntCase {
    int64_t nValue;
    int nBase;
    const char* pszText;
};

TEST(CStringUtil, IntToStringCoversSignsBasesAndLimits)
{
    // The minimum is the hard case: its magnitude 9223372036854775808 is one more than int64_t can
    // hold, so it can't simply be negated and printed.
    const IntCase cases[] = {
        {0, 10, "0"},
        {1, 10, "1"},
        {-42, 10, "-42"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {std::numeric_limits<int64_t>::max(), 10, "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), 10, "-9223372036854775808"},
    };
    for (const IntCase& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone
        // fails.
        bool bOk = false;
        EXPECT_EQ(ksu::CStringUtil::IntToString(c.nValue, &bOk, c.nBase), c.pszText) << c.nValue;
        EXPECT_TRUE(bOk);
    }
    EXPECT_EQ(ksu::CStringUtil::UIntToString(std::numeric_limits<uint64_t>::max(), nullptr, 10),
              "18446744073709551615");
    EXPECT_EQ(ksu::CStringUtil::UIntToString(0, nullptr, 10), "0");
}

TEST(CStringUtil, UnsupportedBaseIsReported)
{
    bool bOk = true;
    // Bases 1 and 37 lie just outside 2 to 36, which is as far as ten digits and 26 letters reach.
    // With a null flag the empty text is the only sign of failure.
    EXPECT_EQ(ksu::CStringUtil::IntToString(7, &bOk, 1), "");
    EXPECT_FALSE(bOk);
    EXPECT_EQ(ksu::CStringUtil::UIntToString(7, nullptr, 37), "");
}

TEST(CStringUtil, ConversionKeepsValidUtf8AndBytesThatDoNotConvert)
{
    const std::string strUtf8 = "caf\xC3\xA9";
    EXPECT_EQ(ksu::CStringUtil::s2s_utf8(ksu::CStringUtil::utf8_s2s(strUtf8)), strUtf8);
    // The length is given because the constructor for plain literals would stop at the zero byte
    // and keep only "a".
    const std::string strWithNul("a\0b", 3);
    EXPECT_EQ(ksu::CStringUtil::utf8_s2s(strWithNul), strWithNul);
    EXPECT_EQ(ksu::CStringUtil::utf8_s2s(""), "");
}

class CLogMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to remove it before the members are
        // destroyed.
        ksu::CLogMessage::SetSink([this](const ksu::LogRecord& record) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_vecRecord.push_back(record);
        });
    }
    void TearDown() override
    {
        ksu::CLogMessage::SetSink(nullptr);
        // Zero ends the limit of 3 that a test sets and does not bar every line: a later test logs
        // at level 4 and gets its record.
        ksu::CLogMessage::SetMaxLevel(0);
    }
    std::mutex m_mutex;
    std::vector<ksu::LogRecord> m_vecRecord;
};

TEST_F(CLogMessageTest, FormatsOneLineWithPlaceAndEscapesControlBytes)
{
    ksu::CLogMessage::GetInstance()->log(4, "IpcPrivate", 67, "Server_Init: %d", 5);
    // A line break inside the text must not start a second log line, so it is written as \x0A; the
    // tab is kept as it is.
    ksu::CLogMessage::WriteLogMessage("forged\nINFO line\x01\ttab", 3);
    ASSERT_EQ(m_vecRecord.size(), 2u);
    EXPECT_EQ(m_vecRecord[0].strText, "Server_Init: 5");
    EXPECT_EQ(m_vecRecord[0].strFile, "IpcPrivate");
    EXPECT_EQ(m_vecRecord[0].nLine, 67);
    EXPECT_NE(m_vecRecord[0].strLine.find(" INFO ["), std::string::npos);
    EXPECT_NE(m_vecRecord[0].strLine.find("IpcPrivate:67 Server_Init: 5"), std::string::npos);
    // The record's line has no line end of its own; the file sink adds one, as the file tests
    // check.
    EXPECT_EQ(m_vecRecord[1].strLine.find('\n'), std::string::npos);
    EXPECT_NE(m_vecRecord[1].strLine.find("forged\\x0AINFO line\\x01\ttab"), std::string::npos);
    EXPECT_NE(m_vecRecord[1].strLine.find(" WARN ["), std::string::npos);
}

TEST_F(CLogMessageTest, LinesAboveTheMaximumLevelAreNotWritten)
{
    // Lower numbers are more severe: with a maximum of 3, level 3 still passes and level 4 is
    // dropped.
    ksu::CLogMessage::SetMaxLevel(3);
    ksu::CLogMessage::WriteLogMessage("info", 4);
    ksu::CLogMessage::WriteLogMessage("warning", 3);
    ASSERT_EQ(m_vecRecord.size(), 1u);
    EXPECT_EQ(m_vecRecord[0].strText, "warning");
}

TEST_F(CLogMessageTest, LongTextsAreNotCut)
{
    const std::string strLong(5000, 'x');
    ksu::CLogMessage::GetInstance()->log(4, "IpcPrivate", 1, "%s", strLong.c_str());
    ASSERT_EQ(m_vecRecord.size(), 1u);
    EXPECT_EQ(m_vecRecord[0].strText, strLong);
}

// Bounded waits for the writer's thread: a passing test never reaches them.
constexpr std::chrono::seconds kWait{15};
// The same bound as kWait, in the milliseconds that Flush takes.
constexpr uint32_t kWaitMs = 15000;

// A file that can't be opened reads as empty text, which RotatedFiles relies on when fewer than
// three old files exist.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The standard sink, into files of the test's own.
class CLogFileTest : public ::testing::Test {
protected:
    // The order matters: pending lines go out first, then the variable is cleared, and one more
    // line makes the sink leave the file. Only then is the directory removed, since some systems
    // refuse to delete an open file.
    void TearDown() override
    {
        ksu::CLogMessage::Flush(kWaitMs);
        norva::test::SetEnv("NORVA_LOG_FILE", nullptr);
        ksu::CLogMessage::WriteLogMessage("back to standard error", 3);  // lets go of the files
        ksu::CLogMessage::Flush(kWaitMs);
        std::filesystem::remove_all(m_dir);
    }

    // Made anew for each test; the clock count in the name keeps the directories apart.
    std::filesystem::path m_dir = [] {
        auto dir = std::filesystem::temp_directory_path() /
                   ("ksu-log-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
};

TEST_F(CLogFileTest, LinesGoToTheFileNamedAtEachLine)
{
    norva::test::SetEnv("NORVA_LOG_FILE", (m_dir / "first.log").string().c_str());
    ksu::CLogMessage::WriteLogMessage("into the first", 3);
    ASSERT_TRUE(ksu::CLogMessage::Flush(kWaitMs));  // it waits for the current file only
    norva::test::SetEnv("NORVA_LOG_FILE", (m_dir / "second.log").string().c_str());
    ksu::CLogMessage::GetInstance()->log(3, "IpcPrivate", 12, "into the %s", "second");
    ASSERT_TRUE(ksu::CLogMessage::Flush(kWaitMs));

    const std::string strFirst = ReadFile(m_dir / "first.log");
    const std::string strSecond = ReadFile(m_dir / "second.log");
    EXPECT_NE(strFirst.find(" WARN ["), std::string::npos) << strFirst;
    EXPECT_NE(strFirst.find("] into the first"), std::string::npos) << strFirst;
    EXPECT_EQ(strFirst.find("second"), std::string::npos) << strFirst;
    EXPECT_NE(strSecond.find("IpcPrivate:12 into the second"), std::string::npos) << strSecond;
    EXPECT_EQ(strSecond.back(), '\n');
}

// The rotated files, oldest first, and what they hold.
std::vector<std::string> RotatedFiles(const std::filesystem::path& path)
{
    std::vector<std::string> vecText;
    // Index 3 is the oldest file and 1 the newest one moved aside, so counting down and adding the
    // current file last gives the lines in the order they were written.
    for (int nIndex = 3; nIndex >= 1; --nIndex) {
        vecText.push_back(ReadFile(path.string() + "." + std::to_string(nIndex)));
    }
    vecText.push_back(ReadFile(path));
    return vecText;
}

TEST_F(CLogFileTest, TheFileIsRotatedAtItsSizeAndThreeOldFilesAreKeptInOrder)
{
    constexpr int kLines = 200;
    // Four files of at most 1000 bytes can't hold 200 lines of nearly 30 bytes or more, so the
    // oldest lines must be gone by the end.
    constexpr size_t kMaxBytes = 1000;
    norva::test::CScopedEnv size("NORVA_LOG_FILE_MAX_BYTES", std::to_string(kMaxBytes));
    const std::filesystem::path path = m_dir / "hub.log";
    norva::test::SetEnv("NORVA_LOG_FILE", path.string().c_str());
    for (int i = 0; i < kLines; ++i) {
        ksu::CLogMessage::GetInstance()->log(3, "IpcPrivate", 1, "line %03d", i);
    }
    ASSERT_TRUE(ksu::CLogMessage::Flush(kWaitMs));

    EXPECT_FALSE(std::filesystem::exists(path.string() + ".4"));
    const std::vector<std::string> vecText = RotatedFiles(path);
    // Minus one means no line seen yet: which line is the oldest one kept depends on the line
    // length, so the first number found is accepted and only the later ones must follow on.
    int nNext = -1;
    for (size_t nFile = 0; nFile < vecText.size(); ++nFile) {
        const std::string& strText = vecText[nFile];
        EXPECT_LE(strText.size(), kMaxBytes);
        if (nFile + 1 < vecText.size()) {
            // Lines here are shorter than 100 bytes: a file at 950 with a 60-byte line to come
            // would reach 1010 and is moved aside, while one at 900 still has room.
            EXPECT_GT(strText.size(), kMaxBytes - 100);  // moved aside only when the next line did not fit
        }
        for (size_t nAt = strText.find("line "); nAt != std::string::npos; nAt = strText.find("line ", nAt + 1)) {
            const int nLine = std::stoi(strText.substr(nAt + 5, 3));
            EXPECT_TRUE(nNext < 0 || nLine == nNext) << nLine;  // no line lost between the kept files
            nNext = nLine + 1;
        }
    }
    // The last number found was 199, so the newest line was kept and the files were not empty.
    EXPECT_EQ(nNext, kLines);
}

TEST_F(CLogFileTest, AFileAlreadyPastTheSizeIsMovedAsideAtTheFirstLine)
{
    norva::test::CScopedEnv size("NORVA_LOG_FILE_MAX_BYTES", "100");
    const std::filesystem::path path = m_dir / "hub.log";
    // 201 bytes with the line end, already over the limit of 100 before the logger opens the file.
    std::ofstream(path, std::ios::binary) << std::string(200, 'o') << '\n';
    norva::test::SetEnv("NORVA_LOG_FILE", path.string().c_str());
    ksu::CLogMessage::WriteLogMessage("new", 3);
    ASSERT_TRUE(ksu::CLogMessage::Flush(kWaitMs));
    // The old content is moved whole, not cut to the limit.
    EXPECT_EQ(ReadFile(path.string() + ".1"), std::string(200, 'o') + '\n');
    EXPECT_NE(ReadFile(path).find("] new"), std::string::npos);
}

TEST_F(CLogFileTest, AnInvalidSizeIsLoggedAndTheDefaultUsed)
{
    // Zero, a sign, a trailing letter, a leading blank, and 2^40 + 1 as a number that is too
    // large.
    for (const char* pszValue : {"0", "-1", "1x", " 5", "1099511627777"}) {
        norva::test::CScopedEnv size("NORVA_LOG_FILE_MAX_BYTES", pszValue);
        // Each value gets its own file, so a message left by one pass can't satisfy the check of
        // the next.
        const std::filesystem::path path =
            m_dir / (std::string("hub-") + std::to_string(std::strlen(pszValue)) + pszValue + ".log");
        norva::test::SetEnv("NORVA_LOG_FILE", path.string().c_str());
        for (int i = 0; i < 50; ++i) {
            ksu::CLogMessage::WriteLogMessage("a line of the log", 3);
        }
        ASSERT_TRUE(ksu::CLogMessage::Flush(kWaitMs));
        EXPECT_NE(ReadFile(path).find(std::string("invalid NORVA_LOG_FILE_MAX_BYTES '") + pszValue +
                                      "': the log file is rotated at 67108864 bytes"),
                  std::string::npos)
            << pszValue;
        // If "1x" were read as 1 or " 5" as 5, the 50 lines would have forced a rotation.
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".1")) << pszValue;
    }
}

// Records the lines; while the gate is closed, a write waits there.
struct GateState {
    std::mutex mutex;
    // Signals in both directions: the gate was opened, a writer arrived, or a line was recorded.
    std::condition_variable changed;
    bool bOpen = true;
    size_t nWaiting = 0;
    std::vector<std::string> vecLine;
};

class CGatedOutput : public ksu::ILineOutput {
public:
    explicit CGatedOutput(std::shared_ptr<GateState> pState) : m_pState(std::move(pState)) {}

    void WriteLine(const std::string& strLine) override
    {
        std::unique_lock<std::mutex> lock(m_pState->mutex);
        // Announced before the wait, so WaitAtGate can see a line that is taken but not yet
        // recorded.
        ++m_pState->nWaiting;
        m_pState->changed.notify_all();
        // Waiting releases the mutex, so the test can still open the gate or read the lines
        // meanwhile.
        m_pState->changed.wait(lock, [this] { return m_pState->bOpen; });
        --m_pState->nWaiting;
        m_pState->vecLine.push_back(strLine);
        m_pState->changed.notify_all();
    }

private:
    // Shared, because the writer's thread can outlive both the CLineWriter and the test that made
    // it.
    std::shared_ptr<GateState> m_pState;
};

class CLineWriterTest : public ::testing::Test {
protected:
    void TearDown() override { SetGate(true); }  // a thread left at the gate ends

    // The callback supplies the text of the line that stands in for a run of n dropped lines.
    std::unique_ptr<ksu::CLineWriter> MakeWriter(size_t nMaxBytes)
    {
        return std::make_unique<ksu::CLineWriter>(std::make_unique<CGatedOutput>(m_pGate), nMaxBytes,
                                                  [](uint64_t n) { return "dropped " + std::to_string(n); });
    }

    void SetGate(bool bOpen)
    {
        {
            std::lock_guard<std::mutex> guard(m_pGate->mutex);
            m_pGate->bOpen = bOpen;
        }
        m_pGate->changed.notify_all();
    }

    // Once the writer's thread waits at the closed gate with a line.
    bool WaitAtGate()
    {
        // After this the first line is out of the queue but still being written, so what the next
        // writes meet no longer depends on timing.
        std::unique_lock<std::mutex> lock(m_pGate->mutex);
        return m_pGate->changed.wait_for(lock, kWait, [this] { return m_pGate->nWaiting == 1; });
    }

    bool WaitForLines(size_t nCount)
    {
        std::unique_lock<std::mutex> lock(m_pGate->mutex);
        return m_pGate->changed.wait_for(lock, kWait, [&] { return m_pGate->vecLine.size() >= nCount; });
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_pGate->mutex);
        return m_pGate->vecLine;
    }

    std::shared_ptr<GateState> m_pGate = std::make_shared<GateState>();
};

TEST_F(CLineWriterTest, WritesEveryLineInOrderFromManyThreads)
{
    // 1000 lines of at most 5 bytes, such as "3:249", stay far below 1 MiB, so none may be
    // dropped.
    auto pWriter = MakeWriter(size_t{1} << 20);
    std::vector<std::thread> vecThread;
    vecThread.reserve(4);
    for (int t = 0; t < 4; ++t) {
        vecThread.emplace_back([&pWriter, t] {
            for (int i = 0; i < 250; ++i) {
                EXPECT_TRUE(pWriter->Write(std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    for (std::thread& thread : vecThread) {
        thread.join();
    }
    ASSERT_TRUE(pWriter->Flush(kWaitMs));

    const std::vector<std::string> vecLine = Lines();
    ASSERT_EQ(vecLine.size(), 1000u);
    // Threads may interleave freely; only the order within each thread is fixed, so each has its
    // own next number.
    std::vector<int> vecNext(4, 0);
    for (const std::string& strLine : vecLine) {
        const int t = strLine[0] - '0';
        EXPECT_EQ(strLine, std::to_string(t) + ":" + std::to_string(vecNext[t]++));
    }
    EXPECT_EQ(pWriter->DroppedTotal(), 0u);
}

// The bound counts the line being written: 5 + 4 bytes fit in 10, one more line does not.
TEST_F(CLineWriterTest, StalledOutputDropsBeyondTheBoundAndEachRunIsNamedInItsPlace)
{
    auto pWriter = MakeWriter(10);
    SetGate(false);
    ASSERT_TRUE(pWriter->Write("first"));
    ASSERT_TRUE(WaitAtGate());
    EXPECT_TRUE(pWriter->Write("held"));
    // 5 + 4 bytes are held, and 4 more would make 13.
    EXPECT_FALSE(pWriter->Write("lost"));
    EXPECT_FALSE(pWriter->Write("lost"));
    EXPECT_EQ(pWriter->DroppedTotal(), 2u);

    SetGate(true);
    ASSERT_TRUE(pWriter->Flush(kWaitMs));
    SetGate(false);
    ASSERT_TRUE(pWriter->Write("again"));
    ASSERT_TRUE(WaitAtGate());
    // 5 + 8 is over the bound of 10, but the shorter "last" then fits with 5 + 4 = 9, so the note
    // for this drop belongs between the two.
    EXPECT_FALSE(pWriter->Write("too long"));
    EXPECT_TRUE(pWriter->Write("last"));
    SetGate(true);
    ASSERT_TRUE(pWriter->Flush(kWaitMs));

    EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "held", "dropped 2", "again", "dropped 1", "last"}));
    // The total runs on over both runs, 2 + 1, although each note names only its own run.
    EXPECT_EQ(pWriter->DroppedTotal(), 3u);
}

TEST_F(CLineWriterTest, LineLongerThanTheBoundIsTakenOnlyWhenNothingIsHeld)
{
    auto pWriter = MakeWriter(4);
    SetGate(false);
    // 16 bytes against a bound of 4: without this exception such a line could never be written at
    // all.
    EXPECT_TRUE(pWriter->Write("longer than four"));
    ASSERT_TRUE(WaitAtGate());
    EXPECT_FALSE(pWriter->Write("x"));
    SetGate(true);
    ASSERT_TRUE(pWriter->Flush(kWaitMs));
    // The note appears even though no later line was accepted after the drop.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"longer than four", "dropped 1"}));
}

TEST_F(CLineWriterTest, FlushThatRanOutOfTimeIsNotWaitedForAgainUntilTheOutputMoves)
{
    auto pWriter = MakeWriter(100);
    SetGate(false);
    ASSERT_TRUE(pWriter->Write("stuck"));
    ASSERT_TRUE(WaitAtGate());
    EXPECT_FALSE(pWriter->Flush(0));
    EXPECT_FALSE(pWriter->Flush(kWaitMs));  // at once: nothing was written since

    SetGate(true);
    EXPECT_TRUE(pWriter->Write("moving"));
    // Without this wait, Flush could run before any progress was counted and give up at once
    // again.
    ASSERT_TRUE(WaitForLines(2));  // the writer has counted the first one done by then
    EXPECT_TRUE(pWriter->Flush(kWaitMs));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"stuck", "moving"}));
}

TEST_F(CLineWriterTest, EndedWriterStillWritesWhatItHolds)
{
    auto pWriter = MakeWriter(100);
    SetGate(false);
    ASSERT_TRUE(pWriter->Write("one"));
    ASSERT_TRUE(WaitAtGate());
    ASSERT_TRUE(pWriter->Write("two"));
    // A destructor that joined the thread would hang here, as the gate opens only on the next
    // line.
    pWriter.reset();  // returns although its thread waits at the gate
    SetGate(true);
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
}

// A run lasts until bRelease is set, which lets a test decide how long the thread counts as
// running. Both members are atomic because two threads use them.
class CCountingThread : public ksu::CThreadUtil {
public:
    std::atomic<int> nRuns{0};
    std::atomic<bool> bRelease{false};

protected:
    void run() override
    {
        ++nRuns;
        while (!bRelease) {
            std::this_thread::yield();
        }
    }
};

TEST(CThreadUtil, StartIsRefusedWhileRunningAndWaitReturnsAtOnceWithoutThread)
{
    CCountingThread thread;
    thread.waitForThreadFinish();
    ASSERT_TRUE(thread.startThread());
    EXPECT_FALSE(thread.startThread());
    // Has to come before the wait, which would otherwise never end.
    thread.bRelease = true;
    thread.waitForThreadFinish();
    EXPECT_FALSE(thread.IsThreadRunning());
    // The object can be started again once its run has ended; bRelease is still true, so this run
    // finishes by itself.
    EXPECT_TRUE(thread.startThread());
    thread.waitForThreadFinish();
    // The refused start added no run.
    EXPECT_EQ(thread.nRuns.load(), 2);
}

TEST(CThreadUtil, NamesTheCallingThread)
{
    std::string strName;
    std::thread worker([&strName] {
        // Fifteen characters, the longest thread name Linux accepts. A separate thread is used so
        // the test runner keeps its own name.
        ksu::CThreadUtil::SetThreadName("ipc_server_read");
        strName = ksu::CThreadUtil::GetThreadName();
    });
    worker.join();
    EXPECT_EQ(strName, "ipc_server_read");
}

TEST(CToolUtil, SleepHookReplacesSleeping)
{
    std::vector<uint64_t> vecArgs;
    ksu::CToolUtil::SetSleepHook([&vecArgs](uint64_t nMs) { vecArgs.push_back(nMs); });
    ksu::CToolUtil::msleep(10000);
    // The hook refers to the local vecArgs, so it must not stay installed after the test.
    ksu::CToolUtil::SetSleepHook(nullptr);
    EXPECT_EQ(vecArgs, std::vector<uint64_t>{10000});
}

}  // namespace
