#include "ConnectionProtocol.h"

#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using ksu::ProtocolError;
using norva::test::CServerEvents;
using norva::test::ServerEvent;

class CRecordingOwner : public ksu::IProtocolOwner {
public:
    void SendWelcome() override { vecEventsAtWelcome.push_back(CServerEvents::Instance().Count()); }
    void HandingOver(size_t nLen) override { vecHandedOver.push_back({nLen, CServerEvents::Instance().Count()}); }
    bool AdmitsName(const std::string& strName) override { return strName != strRefusedName; }
    void OnQuery(const char* pArg, size_t nLen) override { vecQuery.emplace_back(pArg, nLen); }
    std::string strRefusedName = "refused";
    std::vector<std::string> vecQuery;
    std::vector<size_t> vecEventsAtWelcome;
    // Each hand-over's length, with the number of callbacks made before it.
    std::vector<std::pair<size_t, size_t>> vecHandedOver;
};

constexpr size_t kMaxName = 8;

// One connection's state machine against recorded callbacks; no sockets.
class ConnectionProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { CServerEvents::Instance().Reset(); }

    ProtocolError Feed(const std::string& strBytes) { return m_protocol.Feed(strBytes.data(), strBytes.size()); }
    static std::string Frame(uint8_t nType, const std::string& strPayload)
    {
        return ksu::EncodeFrame(nType, strPayload.data(), strPayload.size());
    }
    std::vector<ServerEvent> Events() const { return CServerEvents::Instance().Events(); }

    void* const m_pId = reinterpret_cast<void*>(uintptr_t{7});
    CRecordingOwner m_welcome;
    ksu::CConnectionProtocol m_protocol{ksu::ServerCallbacks{CServerEvents::OnConnect, CServerEvents::OnData,
                                                             CServerEvents::OnRegister, CServerEvents::OnDataEx},
                                        m_pId, ksu::ProtocolLimits{64, kMaxName}, m_welcome};
};

TEST_F(ConnectionProtocolTest, CallsBackInFrameOrderAndDisconnectsOnceAfterTheLast)
{
    EXPECT_EQ(Feed(Frame(0x01, "alpha") + Frame(0x02, "d") + Frame(0x03, "x") + Frame(0x04, "r") + Frame(0x02, "")),
              ProtocolError::None);
    m_protocol.Closed(true);
    m_protocol.Closed(true);
    const std::vector<ServerEvent> vecEvent = Events();
    ASSERT_EQ(vecEvent.size(), 6u);
    const std::vector<std::pair<ServerEvent::Kind, std::string>> vecExpected = {
        {ServerEvent::Connect, "alpha"}, {ServerEvent::Data, "d"}, {ServerEvent::DataEx, "x"},
        {ServerEvent::Register, "r"},    {ServerEvent::Data, ""},  {ServerEvent::Disconnect, "alpha"}};
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        EXPECT_EQ(vecEvent[i].kind, vecExpected[i].first) << i;
        EXPECT_EQ(vecEvent[i].strBytes, vecExpected[i].second) << i;
        EXPECT_EQ(vecEvent[i].pConnId, m_pId) << i;
    }
}

TEST_F(ConnectionProtocolTest, WelcomesAfterTheConnectionCallbackReturned)
{
    EXPECT_EQ(Feed(Frame(0x01, "")), ProtocolError::None);
    ASSERT_EQ(m_welcome.vecEventsAtWelcome.size(), 1u);
    EXPECT_EQ(m_welcome.vecEventsAtWelcome[0], 1u);
    EXPECT_TRUE(m_protocol.HasHello());
}

// What the core is handed, it gives back: data and extended data, each counted
// before its callback runs; HELLO and registrations are not the core's to hold.
TEST_F(ConnectionProtocolTest, CountsTheBytesOfDataCallbacksBeforeEachRuns)
{
    EXPECT_EQ(
        Feed(Frame(0x01, "alpha") + Frame(0x02, "abc") + Frame(0x04, "reg") + Frame(0x03, "xy") + Frame(0x02, "")),
        ProtocolError::None);
    const std::vector<std::pair<size_t, size_t>> vecExpected = {{3, 1}, {2, 3}, {0, 4}};
    EXPECT_EQ(m_welcome.vecHandedOver, vecExpected);
}

TEST_F(ConnectionProtocolTest, ANameAtTheCapIsWelcomed)
{
    EXPECT_EQ(Feed(Frame(0x01, std::string(kMaxName, 'n'))), ProtocolError::None);
    EXPECT_TRUE(m_protocol.HasHello());
}

TEST_F(ConnectionProtocolTest, AConnectionThatEndsBeforeHelloMakesNoCallback)
{
    EXPECT_EQ(Feed(std::string("\x05\x00", 2)), ProtocolError::None);
    m_protocol.Closed(true);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_welcome.vecEventsAtWelcome.empty());
}

TEST_F(ConnectionProtocolTest, AShutdownClosesWithoutDisconnectCallback)
{
    Feed(Frame(0x01, "alpha"));
    m_protocol.Closed(false);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(ConnectionProtocolTest, TheHelloDeadlineFailsOnlyWithoutHello)
{
    EXPECT_EQ(m_protocol.HelloDeadlinePassed(), ProtocolError::HelloTimeout);
    Feed(Frame(0x01, "alpha"));
    EXPECT_EQ(m_protocol.HelloDeadlinePassed(), ProtocolError::None);
}

struct ErrorCase {
    const char* pszName;
    bool bHelloFirst;
    std::string strBytes;
    ProtocolError error;
};

class ProtocolErrorTest : public ConnectionProtocolTest, public ::testing::WithParamInterface<ErrorCase> {};

// The bad frame ends the connection: the frame after it is never delivered, and a
// connection that had said HELLO gets its disconnect callback.
TEST_P(ProtocolErrorTest, StopsAtTheBadFrame)
{
    const ErrorCase& test = GetParam();
    const std::string strHello = test.bHelloFirst ? Frame(0x01, "alpha") : "";
    EXPECT_EQ(Feed(strHello + test.strBytes + Frame(0x02, "after")), test.error);
    EXPECT_EQ(Feed(Frame(0x02, "later")), test.error);
    m_protocol.Closed(true);
    const std::vector<ServerEvent> vecEvent = Events();
    ASSERT_EQ(vecEvent.size(), test.bHelloFirst ? 2u : 0u);
    if (test.bHelloFirst) {
        EXPECT_EQ(vecEvent[0].kind, ServerEvent::Connect);
        EXPECT_EQ(vecEvent[1].kind, ServerEvent::Disconnect);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ProtocolErrorTest,
    ::testing::Values(
        ErrorCase{"LengthZero", true, std::string(4, '\0'), ProtocolError::EmptyFrame},
        ErrorCase{"LengthZeroBeforeHello", false, std::string(4, '\0'), ProtocolError::EmptyFrame},
        ErrorCase{"OverTheCap", true, std::string("\x42\x00\x00\x00", 4), ProtocolError::FrameTooLarge},
        ErrorCase{"UnknownType", true, std::string("\x01\x00\x00\x00\x07", 5), ProtocolError::UnknownType},
        ErrorCase{"TypeZero", true, std::string("\x01\x00\x00\x00\x00", 5), ProtocolError::UnknownType},
        ErrorCase{"Welcome", true, std::string("\x01\x00\x00\x00\x81", 5), ProtocolError::ServerSideType},
        ErrorCase{"Message", true, std::string("\x01\x00\x00\x00\x82", 5), ProtocolError::ServerSideType},
        ErrorCase{"List", true, std::string("\x01\x00\x00\x00\x83", 5), ProtocolError::ServerSideType},
        ErrorCase{"QueryBeforeHello", false, std::string("\x01\x00\x00\x00\x05", 5), ProtocolError::BeforeHello},
        ErrorCase{"RefusedName", false, std::string("\x08\x00\x00\x00\x01refused", 12), ProtocolError::NameRefused},
        ErrorCase{"DataBeforeHello", false, std::string("\x02\x00\x00\x00\x02x", 6), ProtocolError::BeforeHello},
        ErrorCase{"RegisterBeforeHello", false, std::string("\x01\x00\x00\x00\x04", 5), ProtocolError::BeforeHello},
        ErrorCase{"SecondHello", true, std::string("\x01\x00\x00\x00\x01", 5), ProtocolError::SecondHello},
        ErrorCase{"NameOverTheCap", false, std::string("\x0a\x00\x00\x00\x01", 5) + std::string(kMaxName + 1, 'n'),
                  ProtocolError::NameTooLong}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.pszName); });

// A query reaches the connection, not the core, and changes nothing of the order.
TEST_F(ConnectionProtocolTest, HandsAQueryToTheConnectionWithoutACallback)
{
    EXPECT_EQ(Feed(Frame(0x01, "alpha") + Frame(0x05, "") + Frame(0x05, "beta") + Frame(0x02, "d")),
              ProtocolError::None);
    EXPECT_EQ(m_welcome.vecQuery, (std::vector<std::string>{"", "beta"}));
    const std::vector<ServerEvent> vecEvent = Events();
    ASSERT_EQ(vecEvent.size(), 2u);
    EXPECT_EQ(vecEvent[1].kind, ServerEvent::Data);
}

TEST(ProtocolErrorText, EveryErrorHasItsOwnLine)
{
    const ProtocolError errors[] = {
        ProtocolError::EmptyFrame,     ProtocolError::FrameTooLarge, ProtocolError::UnknownType,
        ProtocolError::ServerSideType, ProtocolError::BeforeHello,   ProtocolError::SecondHello,
        ProtocolError::HelloTimeout,   ProtocolError::NameTooLong,   ProtocolError::NameRefused};
    std::set<std::string> setText;
    for (ProtocolError error : errors) {
        setText.insert(ksu::DescribeProtocolError(error));
    }
    EXPECT_EQ(setText.size(), std::size(errors));
}

}  // namespace
