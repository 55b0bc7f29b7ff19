/*
 * Feeds hand-built byte strings to a CConnectionProtocol, without sockets, and checks which
 * callbacks and owner calls come out and in what order. Server callbacks land in the CServerEvents
 * recorder, which the whole process shares; owner calls land in CRecordingOwner, which stores the
 * event count at the moment of a call so that the order between the two can be compared. A frame
 * is a four-byte length, low byte first, that counts the type byte and the payload, followed by
 * those two. HELLO (0x01) has to open the connection, a protocol error sticks once raised, and
 * Closed decides whether a disconnect callback ends the sequence.
 */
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

// Plays the owner of the protocol: it notes the calls it gets and agrees to everything except the
// one name and the one hand-over a test picks.
class CRecordingOwner : public ksu::IProtocolOwner {
public:
    void SendWelcome() override { vecEventsAtWelcome.push_back(CServerEvents::Instance().Count()); }
    bool HandingOver(size_t nLen) override
    {
        // Recorded before the comparison, so the size is the one-based number of this hand-over.
        // With nStopAfter at 1 the first call returns false; with 0 no call does, because the size
        // is at least 1 by then.
        vecHandedOver.push_back({nLen, CServerEvents::Instance().Count()});
        return vecHandedOver.size() != nStopAfter;
    }
    void SendReply(uint8_t nType, const char* pPayload, size_t nPayload) override
    {
        vecReply.push_back({nType, std::string(pPayload, nPayload)});
    }
    bool AdmitsName(const std::string& strName) override { return strName != strRefusedName; }
    void OnQuery(const char* pArg, size_t nLen) override { vecQuery.emplace_back(pArg, nLen); }
    size_t nStopAfter = 0;  // the hand-over after which to stop; 0 never
    // Seven bytes, so within kMaxName: the RefusedName case fails through AdmitsName and not
    // through the length check.
    std::string strRefusedName = "refused";
    std::vector<std::string> vecQuery;
    std::vector<size_t> vecEventsAtWelcome;
    std::vector<std::pair<uint8_t, std::string>> vecReply;
    // Each hand-over's length, with the number of callbacks made before it.
    std::vector<std::pair<size_t, size_t>> vecHandedOver;
};

// Counts the bytes of the name without the type byte: 8 pass, 9 give NameTooLong.
constexpr size_t kMaxName = 8;

// One connection's state machine against recorded callbacks; no sockets.
class ConnectionProtocolTest : public ::testing::Test {
protected:
    // The recorder outlives each test; without the reset, the event counts checked below would
    // include those of earlier tests.
    void SetUp() override { CServerEvents::Instance().Reset(); }

    ProtocolError Feed(const std::string& strBytes)
    {
        return m_protocol.Feed(strBytes.data(), strBytes.size(), m_nUsed);
    }
    static std::string Frame(uint8_t nType, const std::string& strPayload)
    {
        return ksu::EncodeFrame(nType, strPayload.data(), strPayload.size());
    }
    std::vector<ServerEvent> Events() const { return CServerEvents::Instance().Events(); }

    // A made-up, non-null handle: the tests only pass it on and compare it, so it must not be
    // dereferenced.
    void* const m_pId = reinterpret_cast<void*>(uintptr_t{7});
    size_t m_nUsed = 0;  // of the last Feed
    CRecordingOwner m_welcome;
    // Has to stay declared after m_pId and m_welcome: members are initialised in declaration
    // order, and the protocol is built from both. The limits are 64 bytes of payload and kMaxName
    // bytes of name.
    ksu::CConnectionProtocol m_protocol{ksu::ServerCallbacks{CServerEvents::OnConnect, CServerEvents::OnData,
                                                             CServerEvents::OnRegister, CServerEvents::OnDataEx},
                                        m_pId, ksu::ProtocolLimits{64, kMaxName}, m_welcome};
};

TEST_F(ConnectionProtocolTest, CallsBackInFrameOrderAndDisconnectsOnceAfterTheLast)
{
    EXPECT_EQ(Feed(Frame(0x01, "alpha") + Frame(0x02, "d") + Frame(0x03, "x") + Frame(0x04, "r") + Frame(0x02, "")),
              ProtocolError::None);
    m_protocol.Closed(true);
    // The repeated close must add nothing: five frames give five events, and the single disconnect
    // makes six. It carries the name from HELLO.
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
    // An empty name is valid too. The one event counted at the welcome is the connect callback,
    // which therefore ran first.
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
    // Pairs of payload length and callbacks made before. "abc" follows the connect (3, 1); "xy"
    // follows connect, data and register (2, 3); the empty data frame is still counted, with
    // length 0, after four callbacks.
    const std::vector<std::pair<size_t, size_t>> vecExpected = {{3, 1}, {2, 3}, {0, 4}};
    EXPECT_EQ(m_welcome.vecHandedOver, vecExpected);
}

// The connection keeps what follows the frame after which it must stop, and
// feeds it again once it may read on: nothing is lost or handed over twice.
TEST_F(ConnectionProtocolTest, StopsAfterTheFrameTheOwnerRefusesMoreAfterAndTakesTheRestLater)
{
    m_welcome.nStopAfter = 1;
    const std::string strFirst = Frame(0x01, "alpha") + Frame(0x02, "one");
    const std::string strRest = Frame(0x04, "reg") + Frame(0x02, "two");
    EXPECT_EQ(Feed(strFirst + strRest), ProtocolError::None);
    // The refusal takes effect after the current frame, not before it: "one" is still delivered,
    // and the used count ends exactly at the frame boundary, so the caller can feed again from
    // there.
    EXPECT_EQ(m_nUsed, strFirst.size());
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_EQ(Feed(strRest), ProtocolError::None);
    EXPECT_EQ(m_nUsed, strRest.size());
    ASSERT_EQ(Events().size(), 4u);
    EXPECT_EQ(Events()[3].strBytes, "two");
}

// What is kept of a frame split across reads counts against the inbound limits.
TEST_F(ConnectionProtocolTest, TellsHowManyBytesOfAnIncompleteFrameItKeeps)
{
    // 4 length bytes, 1 type byte and 40 of payload make 45. The first 30 are kept, header
    // included, and the remaining 15 complete the frame and empty the buffer.
    const std::string strData = Frame(0x02, std::string(40, 'd'));
    Feed(Frame(0x01, "alpha") + strData.substr(0, 30));
    EXPECT_EQ(m_protocol.Buffered(), 30u);
    Feed(strData.substr(30));
    EXPECT_EQ(m_protocol.Buffered(), 0u);
    EXPECT_EQ(Events().size(), 2u);
}

// A core that refuses every request whose payload is "no".
void RefuseNo(void* pConnId, const char* pData, int nLen)
{
    if (std::string(pData, static_cast<size_t>(nLen)) == "no") {
        // For other payloads no verdict is set, and the answer is then IPC_REGISTER_ACCEPTED.
        ksu::SetRegisterVerdict(pConnId, ksu::IPC_REGISTER_OVER_LIMIT);
    }
}

// Only a client that has pinged knows the replies; each REGISTER after that is
// answered once its callback has returned, with the verdict it gave.
TEST_F(ConnectionProtocolTest, AnswersPingsAndThenEveryRegistration)
{
    CRecordingOwner owner;
    ksu::CConnectionProtocol protocol{ksu::ServerCallbacks{nullptr, nullptr, RefuseNo, nullptr}, m_pId,
                                      ksu::ProtocolLimits{64, kMaxName}, owner};
    // The first "no" comes before the ping and gets no answer, so three replies are expected from
    // five frames. The ping's own payload "any" is not echoed: the PONG is empty.
    const std::string strBytes =
        Frame(0x01, "a") + Frame(0x04, "no") + Frame(0x06, "any") + Frame(0x04, "yes") + Frame(0x04, "no");
    size_t nUsed = 0;
    EXPECT_EQ(protocol.Feed(strBytes.data(), strBytes.size(), nUsed), ProtocolError::None);
    const std::vector<std::pair<uint8_t, std::string>> vecExpected = {
        {ksu::IPC_FRAME_PONG, ""},
        {ksu::IPC_FRAME_REGISTER_ANSWER, std::string(1, static_cast<char>(ksu::IPC_REGISTER_ACCEPTED))},
        {ksu::IPC_FRAME_REGISTER_ANSWER, std::string(1, static_cast<char>(ksu::IPC_REGISTER_OVER_LIMIT))}};
    EXPECT_EQ(owner.vecReply, vecExpected);
    ksu::SetRegisterVerdict(m_pId, ksu::IPC_REGISTER_MALFORMED);  // outside a callback: nothing
    // Were the verdict set between callbacks kept, or the earlier refusal carried over, this
    // registration would not be answered as accepted.
    const std::string strLater = Frame(0x04, "yes");
    protocol.Feed(strLater.data(), strLater.size(), nUsed);
    EXPECT_EQ(owner.vecReply.back().second, std::string(1, static_cast<char>(ksu::IPC_REGISTER_ACCEPTED)));
}

TEST_F(ConnectionProtocolTest, ANameAtTheCapIsWelcomed)
{
    EXPECT_EQ(Feed(Frame(0x01, std::string(kMaxName, 'n'))), ProtocolError::None);
    EXPECT_TRUE(m_protocol.HasHello());
}

TEST_F(ConnectionProtocolTest, AConnectionThatEndsBeforeHelloMakesNoCallback)
{
    // Two bytes are only half of a length field, so this is an incomplete frame and not an error.
    EXPECT_EQ(Feed(std::string("\x05\x00", 2)), ProtocolError::None);
    m_protocol.Closed(true);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_welcome.vecEventsAtWelcome.empty());
}

TEST_F(ConnectionProtocolTest, AShutdownClosesWithoutDisconnectCallback)
{
    Feed(Frame(0x01, "alpha"));
    // False leaves out the disconnect callback even though HELLO had come; only the connect event
    // remains.
    m_protocol.Closed(false);
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(ConnectionProtocolTest, TheHelloDeadlineFailsOnlyWithoutHello)
{
    // Asking before HELLO does not itself end the connection's state: the same object still takes
    // the HELLO fed next, after which the deadline no longer matters.
    EXPECT_EQ(m_protocol.HelloDeadlinePassed(), ProtocolError::HelloTimeout);
    Feed(Frame(0x01, "alpha"));
    EXPECT_EQ(m_protocol.HelloDeadlinePassed(), ProtocolError::None);
}

// One row of the table: strBytes is the bad frame, or just its header, and bHelloFirst tells
// whether a valid HELLO goes in front of it.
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
    // In the header-only cases the appended frame is read as payload. Its 10 bytes fall short of
    // the 59 announced (0x3c less the type byte), so the frame stays incomplete and the error can
    // only come from its header.
    EXPECT_EQ(Feed(strHello + test.strBytes + Frame(0x02, "after")), test.error);
    // A valid frame in a later Feed must return the same error and produce no event.
    EXPECT_EQ(Feed(Frame(0x02, "later")), test.error);
    m_protocol.Closed(true);
    const std::vector<ServerEvent> vecEvent = Events();
    ASSERT_EQ(vecEvent.size(), test.bHelloFirst ? 2u : 0u);
    if (test.bHelloFirst) {
        EXPECT_EQ(vecEvent[0].kind, ServerEvent::Connect);
        EXPECT_EQ(vecEvent[1].kind, ServerEvent::Disconnect);
    }
}

// The explicit lengths are needed because the bytes contain zeros, at which a plain literal would
// be cut off. OverTheCap announces 0x42 = 66 bytes, one more than the 64 of payload and the type
// byte allowed. LengthZeroBeforeHello shows that an empty frame is reported as such even when
// HELLO is missing.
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
        ErrorCase{"Pong", true, std::string("\x01\x00\x00\x00\x84", 5), ProtocolError::ServerSideType},
        ErrorCase{"RegisterAnswer", true, std::string("\x01\x00\x00\x00\x85", 5), ProtocolError::ServerSideType},
        ErrorCase{"PingBeforeHello", false, std::string("\x01\x00\x00\x00\x06", 5), ProtocolError::BeforeHello},
        ErrorCase{"List", true, std::string("\x01\x00\x00\x00\x83", 5), ProtocolError::ServerSideType},
        ErrorCase{"QueryBeforeHello", false, std::string("\x01\x00\x00\x00\x05", 5), ProtocolError::BeforeHello},
        ErrorCase{"RefusedName", false, std::string("\x08\x00\x00\x00\x01refused", 12), ProtocolError::NameRefused},
        ErrorCase{"DataBeforeHello", false, std::string("\x02\x00\x00\x00\x02x", 6), ProtocolError::BeforeHello},
        ErrorCase{"RegisterBeforeHello", false, std::string("\x01\x00\x00\x00\x04", 5), ProtocolError::BeforeHello},
        ErrorCase{"SecondHello", true, std::string("\x01\x00\x00\x00\x01", 5), ProtocolError::SecondHello},
        ErrorCase{"NameOverTheCap", false, std::string("\x0a\x00\x00\x00\x01", 5) + std::string(kMaxName + 1, 'n'),
                  ProtocolError::NameTooLong},
        // Judged from the header alone: none of the payload has come.
        ErrorCase{"DataHeaderBeforeHello", false, std::string("\x3c\x00\x00\x00\x02", 5), ProtocolError::BeforeHello},
        ErrorCase{"LongHelloHeader", false, std::string("\x3c\x00\x00\x00\x01", 5), ProtocolError::NameTooLong}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.pszName); });

// A query reaches the connection, not the core, and changes nothing of the order.
TEST_F(ConnectionProtocolTest, HandsAQueryToTheConnectionWithoutACallback)
{
    EXPECT_EQ(Feed(Frame(0x01, "alpha") + Frame(0x05, "") + Frame(0x05, "beta") + Frame(0x02, "d")),
              ProtocolError::None);
    // An empty query is passed on as well, and both arrive in the order sent.
    EXPECT_EQ(m_welcome.vecQuery, (std::vector<std::string>{"", "beta"}));
    const std::vector<ServerEvent> vecEvent = Events();
    ASSERT_EQ(vecEvent.size(), 2u);
    EXPECT_EQ(vecEvent[1].kind, ServerEvent::Data);
}

TEST(ProtocolErrorText, EveryErrorHasItsOwnLine)
{
    // Kept by hand: a new ProtocolError value is checked only once it is added here. None is left
    // out, as it is no error.
    const ProtocolError errors[] = {
        ProtocolError::EmptyFrame,     ProtocolError::FrameTooLarge, ProtocolError::UnknownType,
        ProtocolError::ServerSideType, ProtocolError::BeforeHello,   ProtocolError::SecondHello,
        ProtocolError::HelloTimeout,   ProtocolError::NameTooLong,   ProtocolError::NameRefused};
    std::set<std::string> setText;
    for (ProtocolError error : errors) {
        setText.insert(ksu::DescribeProtocolError(error));
    }
    // A text shared by two errors would be stored once and leave the set smaller than the array.
    EXPECT_EQ(setText.size(), std::size(errors));
}

}  // namespace
