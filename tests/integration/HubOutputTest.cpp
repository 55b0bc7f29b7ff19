// What the hub prints: the monitor's delivery lines and the statistics lines,
// and flags that reach the library.
#include "ConvertedText.h"
#include "HubFixture.h"
#include "Wait.h"
#include "norvaProtocol/Wire.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

// Starts a hub process with chosen flags in each test, sends it messages or registrations through
// connected clients, and checks what comes out: JSON lines on standard output, the log, or the
// statistics lines. The hub runs on its own, so results are waited for, and a check that something
// is absent follows an event that shows the hub got past it. StartHub comes first, because the
// clients and the waits need the hub it starts. For byte-exact output, tables pair a message with
// the members expected of its line, and ExpectPrinted compares them as plain text or as Base64.
class HubOutputTest : public CHubTest {};

TEST_F(HubOutputTest, MonitorPrintsExtendedMessagesWithTheirFieldsAndBytesAsBase64)
{
    StartHub({"--monitor", "watchdog"});
    auto pScanner = ConnectClient("scanner");
    // The length is given because the literal holds a zero byte: without it the string would end
    // after \xff\xfe. The bytes are 3 escapes, a space and 6 letters, 10 in all, and \xff can
    // never occur in UTF-8.
    const std::string strBytes("\xff\xfe\x00 binary", 10);
    ASSERT_EQ(pScanner->Ipc().SendDataEx(ksu::CTransportClient::BuildDataExFrame("scan", strBytes, 7, "obj-1", false)),
              0);

    const auto strLine = m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return StringMember(line, "recv") == std::string("msg"); });
    ASSERT_TRUE(strLine);
    const rapidjson::Document line = ParseJson(*strLine);
    EXPECT_EQ(StringMember(line, "src"), std::string("scanner"));
    EXPECT_EQ(StringMember(line, "type"), std::string("scan"));
    // Bytes that are not UTF-8 must not appear under the plain key, so the value compared next has
    // to come from the Base64 member.
    EXPECT_FALSE(line.HasMember("data"));
    EXPECT_EQ(BytesMember(line, "data"), strBytes);
    EXPECT_EQ(StringMember(line, "obj_id"), std::string("obj-1"));
    // RapidJSON asserts on a missing member or a wrong type, so both are checked before GetInt is
    // called.
    ASSERT_TRUE(line.HasMember("prio") && line["prio"].IsInt());
    EXPECT_EQ(line["prio"].GetInt(), 7);
    ASSERT_TRUE(line.HasMember("data_ex") && line["data_ex"].IsBool());
    EXPECT_TRUE(line["data_ex"].GetBool());
}

// A reader that takes the lines as they come loses none, however large the
// messages: a line of a message of the largest frame is cut, its length kept, so
// it never fills what the hub holds for the reader by itself.
TEST_F(HubOutputTest, LinesOfTheLargestMessagesAreCutAndNoneIsDroppedForAReaderThatKeepsUp)
{
    constexpr int kMessages = 5;
    constexpr size_t kMaxLineBytes = size_t{1} << 20;
    constexpr size_t kCutBytes = size_t{32} << 10;
    StartHub({"--monitor"});
    auto pSender = ConnectClient("sender");
    // The 64 bytes left free make room for the JSON that PlainText puts around the filler, so the
    // whole text still fits the largest payload.
    const std::string strText = PlainText("big", std::string(ksu::kDefaultMaxPayload - 64, 'x'));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(pSender->Ipc().SendData(strText), 0);
    }
    // A message of another type closes the series: once its line is seen, the lines of the big
    // ones have gone by and can be counted.
    ASSERT_EQ(pSender->Ipc().SendData(PlainText("end", "")), 0);

    int nCut = 0;
    // The predicate is also the checker. It sees the lines one by one, tests and counts each "big"
    // one and returns false to keep waiting; the "end" line alone returns true. It uses EXPECT
    // because ASSERT cannot be used in a lambda that returns a value.
    const auto strEnd = m_pHub->Process().WaitForLine(
        [&](const std::string& strLine) {
            EXPECT_LE(strLine.size(), kMaxLineBytes);
            EXPECT_EQ(strLine.find("\"dropped\""), std::string::npos);
            const rapidjson::Document line = ParseJson(strLine);
            // A line that does not parse also lands here, so the return tests the parse again
            // before it looks for the end message.
            if (line.HasParseError() || !line.IsObject() || StringMember(line, "type") != std::string("big")) {
                return !line.HasParseError() && line.IsObject() && IsMonitorMsg(line, "sender", PlainText("end", ""));
            }
            // The line keeps the first 32768 bytes of the message text, JSON wrapper included,
            // while data_len still gives the full size.
            EXPECT_EQ(StringMember(line, "data"), strText.substr(0, kCutBytes));
            EXPECT_TRUE(line.HasMember("data_len") && line["data_len"].IsUint64() &&
                        line["data_len"].GetUint64() == strText.size());
            ++nCut;
            return false;
        },
        kDeadline);
    ASSERT_TRUE(strEnd);
    EXPECT_EQ(nCut, kMessages);
    const auto stats = m_pHub->RequestStats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->Exception("hub_output_dropped"), 0u);
}

// A client makes the hub log a line per registered type; the log file stays
// within four files of the flag's size, the newest lines in the file itself.
TEST_F(HubOutputTest, LogFileIsRotatedAtTheSizeOfItsFlag)
{
    constexpr size_t kMaxBytes = 4096;
    // The lines of these types must outgrow three files, 3 * 4096 = 12288 bytes, or ".3" would
    // never appear: that takes about 41 bytes a line over 300 lines.
    constexpr int kTypes = 300;
    StartHub({"--max-log-file", std::to_string(kMaxBytes)});
    auto pClient = ConnectClient("registrant");
    std::vector<std::string> vecType;
    vecType.reserve(kTypes);
    for (int i = 0; i < kTypes; ++i) {
        // Starting at 1000 gives all names four digits, type-1000 to type-1299, so none is a
        // prefix of another and a search for the last one cannot match an earlier one.
        vecType.push_back("type-" + std::to_string(1000 + i));
    }
    ASSERT_EQ(pClient->Ipc().SendRegister(ksu::CTransportClient::BuildRegisterRequest(false, true, {}, vecType, -1)),
              0);
    // The hub writes the log while the test runs, so the file is polled. The rotated files are
    // looked at only after the last type is in, when no more registration lines can shift them.
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(m_strLogFile).find(vecType.back()) != std::string::npos; }));

    // The file itself and ".1" to ".3" make four. An empty ".4" shows that the oldest lines are
    // discarded and not moved on.
    EXPECT_FALSE(ReadWholeFile(m_strLogFile + ".3").empty());
    EXPECT_TRUE(ReadWholeFile(m_strLogFile + ".4").empty());
    for (const char* pszSuffix : {"", ".1", ".2", ".3"}) {
        EXPECT_LE(ReadWholeFile(m_strLogFile + pszSuffix).size(), kMaxBytes) << pszSuffix;
    }
}

TEST_F(HubOutputTest, MonitorIsLeftOutOfIpcOnlyMessages)
{
    StartHub({"--monitor"});
    auto pSender = ConnectClient("sender");
    // The last argument marks the frame as IPC-only. It is sent before the visible message, so if
    // the monitor did print it, its line would come first and the comparison of the data below
    // would fail.
    ASSERT_EQ(pSender->Ipc().SendDataEx(ksu::CTransportClient::BuildDataExFrame("scan", "hidden", 2, "", true)), 0);
    ASSERT_EQ(pSender->Ipc().SendData(PlainText("scan", "shown")), 0);

    const auto strLine = m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return StringMember(line, "recv") == std::string("msg"); });
    ASSERT_TRUE(strLine);
    EXPECT_EQ(BytesMember(ParseJson(*strLine), "data"), PlainText("scan", "shown"));
}

TEST_F(HubOutputTest, MonitorNameIsTheNameOfItsVirtualClient)
{
    StartHub({"--monitor", "watchdog"});
    auto pNamesake = ConnectClient("watchdog");  // a message never goes back to a client of its sender's name
    auto pOther = ConnectClient("other");
    // The monitor counts as a client called "watchdog", so this message is not delivered to it,
    // and the first message line has to be the one from "other".
    ASSERT_EQ(pNamesake->Ipc().SendData(PlainText("chat", "own")), 0);
    ASSERT_EQ(pOther->Ipc().SendData(PlainText("chat", "theirs")), 0);

    const auto strLine = m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return StringMember(line, "recv") == std::string("msg"); });
    ASSERT_TRUE(strLine);
    EXPECT_EQ(StringMember(ParseJson(*strLine), "src"), std::string("other"));
}

// One member of a monitor line: the bytes, and whether they are under key + "_b64".
struct PrintedBytes {
    // The key without its suffix. Only the pointer is kept, so it must outlive the case, as the
    // string literals used here do.
    const char* pszKey;
    std::string strBytes;
    bool bBase64;
};

// Checks that the other form of the key is absent before it compares the value. For "src" expected
// as Base64, "src" must be missing and "src_b64" must decode to the bytes. A failed ASSERT leaves
// only this function, so the caller goes on to the next member.
void ExpectPrinted(const rapidjson::Value& line, const PrintedBytes& printed)
{
    const std::string strKey(printed.pszKey);
    const std::string strB64Key = strKey + "_b64";
    EXPECT_FALSE(line.HasMember((printed.bBase64 ? strKey : strB64Key).c_str())) << strKey;
    const auto strValue = StringMember(line, (printed.bBase64 ? strB64Key : strKey).c_str());
    ASSERT_TRUE(strValue) << strKey;
    EXPECT_EQ(printed.bBase64 ? Base64Decode(*strValue) : *strValue, printed.strBytes) << strKey;
}

PrintedBytes PrintedConverted(const char* pszKey, const ConvertedText& converted)
{
    // Converted text that is still UTF-8 is expected under the plain key, and anything else as
    // Base64, hence the negation.
    return {pszKey, converted.strBytes, !converted.bUtf8};
}

// {"type":"é","data":"é"} once converted: only the two characters change.
ConvertedText ConvertedPlainText()
{
    const ConvertedText eAcute = ConvertedEAcute();
    // The JSON around the two characters is ASCII, so the whole text is UTF-8 exactly when the
    // converted character is, and its flag can be reused.
    return {PlainText(eAcute.strBytes, eAcute.strBytes), eAcute.bUtf8};
}

// A message from a client, and what the monitor's line shows of it.
struct MonitorBytesCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* pszName;
    std::string strSender;
    bool bDataEx;
    std::string strPayload;  // an extended frame, else plain text
    std::vector<PrintedBytes> vecPrinted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const MonitorBytesCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class MonitorBytesTest : public CHubTest, public ::testing::WithParamInterface<MonitorBytesCase> {};

TEST_P(MonitorBytesTest, PrintsTheBytesTheLibraryHolds)
{
    const MonitorBytesCase& testCase = GetParam();
    StartHub({"--monitor"});
    auto pSender = ConnectClient(testCase.strSender);
    CIpcTestClient& ipc = pSender->Ipc();
    ASSERT_EQ(testCase.bDataEx ? ipc.SendDataEx(testCase.strPayload) : ipc.SendData(testCase.strPayload), 0);

    const auto strLine = m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return StringMember(line, "recv") == std::string("msg"); });
    ASSERT_TRUE(strLine);
    // Adds the printed line to the failures reported from ExpectPrinted, which by themselves name
    // only the key.
    SCOPED_TRACE(*strLine);
    const rapidjson::Document line = ParseJson(*strLine);
    for (const PrintedBytes& printed : testCase.vecPrinted) {
        ExpectPrinted(line, printed);
    }
}

// The two-byte UTF-8 form of é. The single byte \xe9 used below is not valid UTF-8, which is why
// that case expects Base64.
const std::string kEAcute = "\xc3\xa9";

INSTANTIATE_TEST_SUITE_P(
    Fields, MonitorBytesTest,
    ::testing::Values(
        // The type is decoded from the JSON escape, to UTF-8, after the text was converted.
        MonitorBytesCase{"EscapedType", "sender", false, R"({"type":"\u00e9","data":"x"})", {{"type", kEAcute, false}}},
        // An extended frame is never converted.
        MonitorBytesCase{"ExtendedFrame",
                         "sender",
                         true,
                         ksu::CTransportClient::BuildDataExFrame("\xff", "\xe9", 2, kEAcute, false),
                         {{"type", "\xff", true}, {"data", "\xe9", true}, {"obj_id", kEAcute, false}}},
        // A name that is not UTF-8 does not convert and is held as it came.
        MonitorBytesCase{"NameNotUtf8", "bad\xffname", false, PlainText("chat", "x"), {{"src", "bad\xffname", true}}},
        MonitorBytesCase{
            "ConvertedName", kEAcute, false, PlainText("chat", "x"), {PrintedConverted("src", ConvertedEAcute())}},
        MonitorBytesCase{
            "ConvertedPlainText",
            "sender",
            false,
            PlainText(kEAcute, kEAcute),
            {PrintedConverted("type", ConvertedEAcute()), PrintedConverted("data", ConvertedPlainText())}}),
    [](const ::testing::TestParamInfo<MonitorBytesCase>& info) { return std::string(info.param.pszName); });

TEST_F(HubOutputTest, MonitorPrintsADisconnectNoticeWithTheConvertedName)
{
    StartHub({"--monitor"});
    // The client is destroyed as soon as it has connected and sends no message, so its departure
    // is what produces the line.
    ConnectClient(kEAcute).reset();

    // A disconnect notice has "data" as its "recv" value, not "msg", and carries the name of the
    // client that left in its "data" member.
    const auto strLine = m_pHub->WaitForJsonLine(
        [](const rapidjson::Value& line) { return StringMember(line, "recv") == std::string("data"); });
    ASSERT_TRUE(strLine);
    SCOPED_TRACE(*strLine);
    ExpectPrinted(ParseJson(*strLine), PrintedConverted("data", ConvertedEAcute()));
}

TEST_F(HubOutputTest, StatsLineCarriesTheReportAndTheExceptionTotals)
{
    StartHub();
    auto pSender = ConnectClient("sender");
    auto pReceiver = ConnectClient("receiver");
    Register(*pReceiver, "receiver", {false, true, {}, {"chat"}});
    ASSERT_EQ(pSender->Ipc().SendDataEx("ten bytes!"), 0);  // shorter than the frame header
    const std::string strChat = PlainText("chat", "counted");
    ASSERT_EQ(pSender->Ipc().SendData(strChat), 0);
    ASSERT_EQ(pReceiver->NextMessage(), strChat);  // both blocks are handled by now

    // A report may be printed before the delivery is counted, so lines with no counters are passed
    // over.
    const auto stats = m_pHub->WaitForStats([](const StatsLine& line) { return !line.mapStats.empty(); });
    ASSERT_TRUE(stats);
    // The whole map is compared, so an unexpected counter fails too. The one send is the chat
    // message to the receiver.
    EXPECT_EQ(stats->mapStats, (std::map<std::string, std::string>{{"ipc_send_count", "1"}}));  // no zero values
    EXPECT_EQ(stats->Exception("parse_dataex_fail"), 2u);

    const auto next = m_pHub->RequestStats();  // counters start again, totals stay
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->mapStats.empty());
    EXPECT_EQ(next->Exception("parse_dataex_fail"), 2u);
}

TEST_F(HubOutputTest, StatsIntervalPrintsWithoutASignal)
{
    // No statistics are requested in this test, so the line awaited has to come from the interval.
    StartHub({"--stats-interval", "1"});
    EXPECT_TRUE(m_pHub->Process().WaitForLine(
        [](const std::string& strLine) { return ParseStatsLine(strLine).has_value(); }, kDeadline));
}

TEST_F(HubOutputTest, QueueRatioReachesTheQueueLimits)
{
    // A ratio of 0 leaves the queue no room. SendData still returns 0, because the message is
    // dropped in the hub after it was sent, and the drop shows only in the exception total.
    StartHub({"--queue-ratio", "0"});
    auto pSender = ConnectClient("sender");
    ASSERT_EQ(pSender->Ipc().SendData(PlainText("chat", "no room")), 0);
    EXPECT_TRUE(
        m_pHub->WaitForStats([](const StatsLine& stats) { return stats.Exception("ipc_raw_msg_list_drop") == 1; }));
}

TEST_F(HubOutputTest, LogLevelLeavesOutHigherLevels)
{
    StartHub({"--log-level", "3"});
    auto pNameless = ConnectClient("");  // its data is dropped with a warning
    ASSERT_EQ(pNameless->Ipc().SendData(PlainText("chat", "from nobody")), 0);
    EXPECT_TRUE(m_pHub->WaitForLog("cant not find client name for ipc"));
    // The client connected before it sent its data, so once the warning about the data is logged,
    // a connect line would already be there if level 3 let it through.
    EXPECT_EQ(m_pHub->LogCount("New ClientConnectNotify"), 0u);
    EXPECT_TRUE(m_pHub->WaitForStats(
        [](const StatsLine& stats) { return stats.Exception("recv_data_without_ipc_name") == 1; }));
}

struct ModeCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    bool bLowQps;
};

void PrintTo(const ModeCase& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class HubModeTest : public CHubTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HubModeTest, LowQpsModeFollowsTheFlag)
{
    StartHub(GetParam().vecArgs);
    // This text is expected in all three cases, so it does not tell the modes apart; it only shows
    // that the log has come far enough for the count below to mean something.
    ASSERT_TRUE(m_pHub->WaitForLog("low-QPS mode"));
    EXPECT_EQ(m_pHub->LogCount("can not limit cpu, so set ipc server as low qps mode"), GetParam().bLowQps ? 1u : 0u);
}

// The third case shows that turning off the resource monitor does not by itself select low-QPS
// mode.
INSTANTIATE_TEST_SUITE_P(Flags, HubModeTest,
                         ::testing::Values(ModeCase{"Default", {}, false}, ModeCase{"LowQps", {"--low-qps"}, true},
                                           ModeCase{"NoResourceMonitor", {"--no-resource-monitor"}, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace
}  // namespace test
}  // namespace norva
