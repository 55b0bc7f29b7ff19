#include "platform/KsuUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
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
    EXPECT_EQ(ksu::CStringUtil::IntToString(7, &bOk, 1), "");
    EXPECT_FALSE(bOk);
    EXPECT_EQ(ksu::CStringUtil::UIntToString(7, nullptr, 37), "");
}

TEST(CStringUtil, ConversionKeepsValidUtf8AndBytesThatDoNotConvert)
{
    const std::string strUtf8 = "caf\xC3\xA9";
    EXPECT_EQ(ksu::CStringUtil::s2s_utf8(ksu::CStringUtil::utf8_s2s(strUtf8)), strUtf8);
    const std::string strWithNul("a\0b", 3);
    EXPECT_EQ(ksu::CStringUtil::utf8_s2s(strWithNul), strWithNul);
    EXPECT_EQ(ksu::CStringUtil::utf8_s2s(""), "");
}

class CLogMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ksu::CLogMessage::SetSink([this](const ksu::LogRecord& record) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_vecRecord.push_back(record);
        });
    }
    void TearDown() override
    {
        ksu::CLogMessage::SetSink(nullptr);
        ksu::CLogMessage::SetMaxLevel(0);
    }
    std::mutex m_mutex;
    std::vector<ksu::LogRecord> m_vecRecord;
};

TEST_F(CLogMessageTest, FormatsOneLineWithPlaceAndEscapesControlBytes)
{
    ksu::CLogMessage::GetInstance()->log(4, "IpcPrivate", 67, "Server_Init: %d", 5);
    ksu::CLogMessage::WriteLogMessage("forged\nINFO line\x01\ttab", 3);
    ASSERT_EQ(m_vecRecord.size(), 2u);
    EXPECT_EQ(m_vecRecord[0].strText, "Server_Init: 5");
    EXPECT_EQ(m_vecRecord[0].strFile, "IpcPrivate");
    EXPECT_EQ(m_vecRecord[0].nLine, 67);
    EXPECT_NE(m_vecRecord[0].strLine.find(" INFO ["), std::string::npos);
    EXPECT_NE(m_vecRecord[0].strLine.find("IpcPrivate:67 Server_Init: 5"), std::string::npos);
    EXPECT_EQ(m_vecRecord[1].strLine.find('\n'), std::string::npos);
    EXPECT_NE(m_vecRecord[1].strLine.find("forged\\x0AINFO line\\x01\ttab"), std::string::npos);
    EXPECT_NE(m_vecRecord[1].strLine.find(" WARN ["), std::string::npos);
}

TEST_F(CLogMessageTest, LinesAboveTheMaximumLevelAreNotWritten)
{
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
    thread.bRelease = true;
    thread.waitForThreadFinish();
    EXPECT_FALSE(thread.IsThreadRunning());
    EXPECT_TRUE(thread.startThread());
    thread.waitForThreadFinish();
    EXPECT_EQ(thread.nRuns.load(), 2);
}

TEST(CThreadUtil, NamesTheCallingThread)
{
    std::string strName;
    std::thread worker([&strName] {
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
    ksu::CToolUtil::SetSleepHook(nullptr);
    EXPECT_EQ(vecArgs, std::vector<uint64_t>{10000});
}

}  // namespace
