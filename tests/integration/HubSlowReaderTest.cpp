// A client that stops reading: once its queue is full, sends to it are refused
// and counted, it keeps its connection, and nobody else loses anything.
#include "HubFixture.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

class HubSlowReaderTest : public CHubTest {};

TEST_F(HubSlowReaderTest, RefusesSendsToAStalledReaderAndLosesNothingForOthers)
{
    // Each message fits the 64 KiB queue; all of them are far more than the socket
    // buffers and that queue hold for the stalled reader.
    constexpr int kMessages = 60;
    const std::string strFiller(16 * 1024, 'x');
    StartHub({"--max-outgoing", "65536"});
    auto pStalled = ConnectClient("stalled");
    auto pReader = ConnectClient("reader");
    auto pSender = ConnectClient("sender");
    Register(*pStalled, "stalled", {false, true, {}, {"flood"}});
    Register(*pReader, "reader", {false, true, {}, {"flood"}});
    pStalled->Ipc().PauseReading(true);

    std::vector<std::string> vecSent;
    for (int i = 0; i < kMessages; ++i) {
        vecSent.push_back(PlainText("flood", std::to_string(i) + strFiller));
        ASSERT_EQ(pSender->Ipc().SendData(vecSent.back()), 0);
    }
    for (size_t i = 0; i < vecSent.size(); ++i) {
        ASSERT_TRUE(pReader->NextMessage() == vecSent[i]) << "message " << i << " to the reader";
    }

    uint64_t nSent = 0;
    uint64_t nFailed = 0;
    EXPECT_TRUE(m_pHub->WaitForStats([&](const StatsLine& stats) {
        nSent += stats.Stat("ipc_send_count");  // each report counts since the one before
        nFailed += stats.Stat("ipc_send_fail");
        return nSent + nFailed >= 2u * kMessages;
    }));
    EXPECT_GT(nFailed, 0u);
    EXPECT_EQ(nSent + nFailed, 2u * kMessages);

    // What the hub accepted for the stalled reader is what it gets, in order, once it reads again.
    pStalled->Ipc().PauseReading(false);
    const uint64_t nAccepted = nSent - kMessages;
    for (uint64_t i = 0; i < nAccepted; ++i) {
        ASSERT_TRUE(pStalled->NextMessage() == vecSent[i]) << "message " << i << " to the stalled reader";
    }
    EXPECT_TRUE(pStalled->Ipc().IsConnected());

    auto pLate = ConnectClient("late");
    Register(*pLate, "late", {false, true, {}, {"flood"}});
    const std::string strLast = PlainText("flood", "last");
    ASSERT_EQ(pSender->Ipc().SendData(strLast), 0);
    EXPECT_EQ(pLate->NextMessage(), strLast);
    EXPECT_EQ(pReader->NextMessage(), strLast);
    EXPECT_EQ(pStalled->NextMessage(), strLast);
}

}  // namespace
}  // namespace test
}  // namespace norva
