// Outputs nobody reads: the hub's standard output (the monitor's lines) or its
// standard error (the log). The hub keeps serving and stopping, and says what it
// dropped once the output is read again.
#include "HubFixture.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

// More than the pipe, the reader's last read and the 4 MiB the hub holds take.
constexpr int kFloodMessages = 6;
// Each line just under the monitor's line cap, so printed whole.
constexpr size_t kFloodMessageBytes = (size_t{1} << 20) - 1024;
constexpr int kFloodRegistrants = 3;
constexpr int kTypesPerRegistrant = 1000;
constexpr size_t kTypeBytes = 1000;
constexpr std::chrono::milliseconds kWelcomeDeadline{1000};
constexpr std::chrono::milliseconds kStopDeadline{2000};

std::string FloodData(int nIndex)
{
    std::string strData = std::to_string(nIndex) + ":";
    strData.resize(kFloodMessageBytes, 'x');
    return strData;
}

enum class Stall { Stdout, Stderr };

class HubStalledOutputTest : public CHubTest {
protected:
    // The monitor prints every message; standard output is held after the ready line.
    void StallStdout()
    {
        StartHub({"--monitor"});
        m_pHub->Process().HoldOutput();
        m_pSender = ConnectClient("sender");
        for (int i = 0; i < kFloodMessages; ++i) {
            ASSERT_EQ(m_pSender->Ipc().SendDataEx(
                          ksu::CTransportClient::BuildDataExFrame("flood", FloodData(i), 2, "", false)),
                      0);
        }
        ASSERT_TRUE(m_pHub->WaitForLog("standard output is not read"));
    }

    // The log goes to standard error, in the pipe of standard output, held once the
    // listener's registration is in the log. Each registered type is a log line; the
    // sync message of each registrant reaches the listener only after its
    // registration has been handled, and logged.
    void StallStderr()
    {
        HubLaunch launch;
        launch.vecEndpointArgs = m_endpoint.ProgramArgs();
        launch.bStderrToStdout = true;
        m_pHub = std::make_unique<CHubProcess>(launch);
        ASSERT_EQ(m_pHub->WaitReady(), m_endpoint.Address());
        auto pListener = ConnectClient("listener");
        ASSERT_EQ(
            pListener->Ipc().SendRegister(ksu::CTransportClient::BuildRegisterRequest(false, true, {}, {"sync"}, -1)),
            0);
        ASSERT_TRUE(m_pHub->Process().WaitForLine(
            [](const std::string& strLine) {
                return strLine.find("ipc client:listener Reg msg_type:sync") != std::string::npos;
            },
            kDeadline));
        m_pHub->Process().HoldOutput();
        for (int r = 0; r < kFloodRegistrants; ++r) {
            std::vector<std::string> vecType;
            for (int i = 0; i < kTypesPerRegistrant; ++i) {
                std::string strType = "type-" + std::to_string(r) + "-" + std::to_string(i) + "-";
                strType.resize(kTypeBytes, 't');
                vecType.push_back(strType);
            }
            auto pRegistrant = ConnectClient("registrant-" + std::to_string(r));
            ASSERT_EQ(pRegistrant->Ipc().SendRegister(
                          ksu::CTransportClient::BuildRegisterRequest(false, true, {}, vecType, -1)),
                      0);
            ASSERT_EQ(pRegistrant->Ipc().SendData(PlainText("sync", std::to_string(r))), 0);
            m_vecRegistrant.push_back(std::move(pRegistrant));
        }
        for (int r = 0; r < kFloodRegistrants; ++r) {
            ASSERT_TRUE(pListener->NextMessage()) << "sync " << r;
        }
    }

    void StallOutput(Stall stall)
    {
        if (stall == Stall::Stdout) {
            StallStdout();
        } else {
            StallStderr();
        }
    }

    std::unique_ptr<CTestClient> m_pSender;
    std::vector<std::unique_ptr<CTestClient>> m_vecRegistrant;
};

class HubStallTest : public HubStalledOutputTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(HubStallTest, WelcomesNewClientsAndStopsWhileTheOutputIsNotRead)
{
    ASSERT_NO_FATAL_FAILURE(StallOutput(GetParam()));
    CTestClient late;
    EXPECT_EQ(late.Connect("late", kWelcomeDeadline), 0);

    SendStopRequest(m_pHub->Process());
    EXPECT_EQ(m_pHub->Process().WaitExit(kStopDeadline), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, HubStallTest, ::testing::Values(Stall::Stdout, Stall::Stderr),
                         [](const ::testing::TestParamInfo<Stall>& info) {
                             return std::string(info.param == Stall::Stdout ? "Stdout" : "Stderr");
                         });

// Every line it kept comes in order, and each run of dropped ones is named where it was.
TEST_F(HubStalledOutputTest, MonitorLinesKeepTheirOrderAroundTheDroppedLines)
{
    ASSERT_NO_FATAL_FAILURE(StallStdout());
    m_pHub->Process().ReleaseOutput();
    int nNext = 0;  // the flood message each line stands for
    uint64_t nDropped = 0;
    const auto strLast = m_pHub->Process().WaitForLine(
        [&](const std::string& strLine) {
            const rapidjson::Document line = ParseJson(strLine);
            if (line.HasParseError() || !line.IsObject()) {
                return false;
            }
            if (line.HasMember("dropped") && line["dropped"].IsUint64()) {
                nDropped += line["dropped"].GetUint64();
                nNext += static_cast<int>(line["dropped"].GetUint64());
            } else if (StringMember(line, "recv") == std::string("msg")) {
                EXPECT_TRUE(IsMonitorMsg(line, "sender", FloodData(nNext))) << "message " << nNext;
                ++nNext;
            }
            return nNext >= kFloodMessages;
        },
        kDeadline);
    ASSERT_TRUE(strLast);
    EXPECT_EQ(nNext, kFloodMessages);
    EXPECT_GT(nDropped, 0u);
    EXPECT_TRUE(m_pHub->WaitForStats(
        [nDropped](const StatsLine& stats) { return stats.Exception("hub_output_dropped") == nDropped; }));
}

TEST_F(HubStalledOutputTest, LogSaysHowManyLinesItDroppedOnceItIsReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(StallStderr());
    m_pHub->Process().ReleaseOutput();
    EXPECT_TRUE(m_pHub->Process().WaitForLine(
        [](const std::string& strLine) {
            return strLine.find(" WARN [") != std::string::npos &&
                   strLine.find("log output stalled: ") != std::string::npos &&
                   strLine.find(" lines dropped") != std::string::npos;
        },
        kDeadline));
}

}  // namespace
}  // namespace test
}  // namespace norva
