// Protocol errors: the offending connection is closed with a transport log line
// saying why, and every other client goes on receiving.
#include "HubFixture.h"
#include "norvaProtocol/Wire.h"

#include <gtest/gtest.h>

#include <functional>

namespace norva {
namespace test {
namespace {

// Sends a real hub one protocol error per case and checks that only the offender suffers. A sender
// and a receiver first exchange a message, then the offender connects, misbehaves and must be
// closed with the expected reason in the log, and the same pair exchanges another message over its
// old connections. This cap is passed to the hub and also used to build the oversized length, so
// the two cannot drift apart.
constexpr int kMaxFrame = 1024;

// Gives the little-endian length field alone, without a type or payload, so a case can announce a
// length that it never delivers.
std::string LengthHeader(uint32_t nLength)
{
    std::string strHeader;
    ksu::AppendLe(strHeader, nLength, ksu::kFrameLengthSize);
    return strHeader;
}

struct BadInputCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* pszName;
    bool bHello;                                    // the offender introduces itself first
    std::function<int(CIpcTestClient&)> misbehave;  // nothing to send: wait for the HELLO deadline
    const char* pszWhy;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BadInputCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class HubBadInputTest : public CHubTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(HubBadInputTest, ClosesTheOffenderAndServesTheOthers)
{
    const BadInputCase& testCase = GetParam();
    // The short HELLO deadline keeps the case that sends nothing from waiting long. It holds for
    // the well-behaved clients too.
    StartHub({"--max-frame", std::to_string(kMaxFrame)}, {{"NORVA_IPC_HELLO_TIMEOUT_MS", "500"}});
    auto pSender = ConnectClient("sender");
    auto pReceiver = ConnectClient("receiver");
    Register(*pReceiver, "receiver", {false, true, {}, {"chat"}});
    // Shows that the pair works before the offence, so a failure afterwards can be laid to the
    // offender.
    const std::string strBefore = PlainText("chat", "before");
    ASSERT_EQ(pSender->Ipc().SendData(strBefore), 0);
    EXPECT_EQ(pReceiver->NextMessage(), strBefore);

    CTestClient offender;
    ASSERT_EQ(testCase.bHello ? offender.Connect("offender") : offender.ConnectWithoutHello(), 0);
    // The nullptr in the table makes an empty std::function, which tests false; calling it would
    // throw std::bad_function_call.
    if (testCase.misbehave) {
        ASSERT_EQ(testCase.misbehave(offender.Ipc()), 0);
    }
    EXPECT_TRUE(offender.WaitForClose());
    EXPECT_TRUE(m_pHub->WaitForLog(std::string("closed: ") + testCase.pszWhy)) << m_pHub->Log();

    const std::string strAfter = PlainText("chat", "after");
    ASSERT_EQ(pSender->Ipc().SendData(strAfter), 0);
    EXPECT_EQ(pReceiver->NextMessage(), strAfter);
}

INSTANTIATE_TEST_SUITE_P(
    ProtocolErrors, HubBadInputTest,
    ::testing::Values(
        // Judged from the length alone: no payload follows the header.
        BadInputCase{"FrameOverTheCap", true,
                     [](CIpcTestClient& c) { return c.SendBytes(LengthHeader(kMaxFrame + 2)); },
                     "frame length over the cap"},
        BadInputCase{"LengthZero", true, [](CIpcTestClient& c) { return c.SendBytes(LengthHeader(0)); },
                     "frame length 0"},
        BadInputCase{"UnknownType", true, [](CIpcTestClient& c) { return c.SendFrame(0x7F, "x"); },
                     "unknown frame type"},
        BadInputCase{"ServerSideType", true, [](CIpcTestClient& c) { return c.SendFrame(ksu::IPC_FRAME_MESSAGE, "x"); },
                     "frame type the server sends, not a client"},
        BadInputCase{"DataBeforeHello", false,
                     [](CIpcTestClient& c) { return c.SendFrame(ksu::IPC_FRAME_DATA, PlainText("chat", "early")); },
                     "frame before HELLO"},
        BadInputCase{"SecondHello", true, [](CIpcTestClient& c) { return c.SendFrame(ksu::IPC_FRAME_HELLO, "again"); },
                     "second HELLO"},
        BadInputCase{"NoHelloInTime", false, nullptr, "no HELLO in time"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace test
}  // namespace norva
