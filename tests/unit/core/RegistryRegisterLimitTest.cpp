// The limits on what a client's registration requests can make its lists hold:
// a request that would take a list past the entry count, or holds a longer
// entry, is refused whole and counted; the host's own registrations are not
// limited.
#include "RoutingFixture.h"

#include "LogLines.h"
#include "platform/NorvaMt.h"
#include "registry/RegisterRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

using StringSet = std::set<std::string>;

// A newly connected client starts with this entry in its white type list and with kProto in its
// white client list. With kMaxEntries at 3 that leaves room for two more in each, while the black
// type list starts empty and can take three.
const std::string kNet = "T_MSG_IPC_NETWORK_NOTIFY";
const std::string kProto = "protocol_ipc_client";
constexpr uint64_t kMaxEntries = 3;  // the automatic lists already hold one each
constexpr uint64_t kMaxEntryBytes = 4;

// Joins the arguments into JSON text without escaping them. Both lists must already be JSON
// arrays, and strMore must begin with a comma, as in ,"qps":5, because it lands directly behind
// type_list.
std::string Request(int nBlack, int nReg, const std::string& strClients, const std::string& strTypes,
                    const std::string& strMore = "")
{
    return R"({"is_black":)" + std::to_string(nBlack) + R"(,"is_reg":)" + std::to_string(nReg) + R"(,"client_list":)" +
           strClients + R"(,"type_list":)" + strTypes + strMore + "}";
}
// The argument goes in raw, so a case can close the array itself and put further members behind
// it: ["a"],"type_list":["1"] gives a request with two type_list members.
std::string WhiteTypes(const std::string& strTypes) { return Request(0, 1, "[]", strTypes); }

struct Step {
    std::string strRequest;
    // Whether the step must raise the refusal total by one. The steps of a case share one
    // connection, so a refused step must leave standing what the earlier ones added.
    bool bRefused;
};

// The sets are the state expected after the last step, automatic entries included. Black client
// names have no field because no case registers one. pszName becomes part of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct LimitCase {
    const char* pszName;
    std::vector<Step> vecSteps;
    StringSet setWhiteType;
    StringSet setWhiteClient;
    StringSet setBlackType;
    int32_t nQps;
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter, so it has to
// stay in the namespace of LimitCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LimitCase& test, std::ostream* pOut) { *pOut << test.pszName; }

class RegistryRegisterLimitTest : public RoutingTest {
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        StartWithSettings({{"NORVA_REG_MAX_ENTRIES", std::to_string(kMaxEntries)},
                           {"NORVA_REG_MAX_ENTRY_BYTES", std::to_string(kMaxEntryBytes)}});
        // Comes after StartWithSettings, so the entry under test is made with the limits in force.
        Transport().Connect(fake::ConnId(1), "c");
    }
    uint64_t Refused() { return CMtIntf::ExceptionTotals()["ipc_register_refused"]; }
    // Picks the records by their source line number, which keeps the item lines of accepted
    // requests out. The level check sits here, so a refusal logged at another level fails
    // whichever test calls this.
    std::vector<std::string> RefusalLines()
    {
        std::vector<std::string> vecText;
        for (const ksu::LogRecord& record : Log().AtLine(norva::kLineRegisterRefused)) {
            EXPECT_EQ(record.nLevel, ksu::KSU_LOG_WARNING);
            vecText.push_back(record.strText);
        }
        return vecText;
    }
};

// Kept apart from its base so that the TEST_F tests can share the set-up without needing a
// parameter.
class RegistryRegisterLimitCaseTest : public RegistryRegisterLimitTest,
                                      public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RegistryRegisterLimitCaseTest, EachRequestIsAppliedOrRefusedWhole)
{
    const LimitCase& test = GetParam();
    // Running total over the steps. It starts at 0, so the test depends on the refusal counter
    // being 0 once SetUp is done.
    uint64_t nRefused = 0;
    for (const Step& step : test.vecSteps) {
        SCOPED_TRACE(step.strRequest);
        Log().Clear();
        Transport().Register(fake::ConnId(1), step.strRequest);
        nRefused += step.bRefused ? 1 : 0;
        EXPECT_EQ(Refused(), nRefused);
        // Refusal lines are paced, and a second refusal in the same test would write none. The
        // check for one record therefore holds only while a case has at most one refused step, as
        // all do now.
        if (step.bRefused) {
            EXPECT_EQ(Log().Records().size(), 1u);  // the refusal, no item or limit line
        }
    }
    const IpcClientSnapshot info = EntryOf(1);
    EXPECT_EQ(info.setWhiteMsgType, test.setWhiteType);
    EXPECT_EQ(info.setWhiteClient, test.setWhiteClient);
    EXPECT_EQ(info.setBlackMsgType, test.setBlackType);
    EXPECT_TRUE(info.setBlackClient.empty());
    EXPECT_EQ(info.nQps, test.nQps);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RegistryRegisterLimitCaseTest,
    ::testing::Values(
        LimitCase{"UpToTheLimit", {{WhiteTypes(R"(["a","b"])"), false}}, {kNet, "a", "b"}, {kProto}, {}, 0},
        LimitCase{"OneOverIsRefusedWithTheOtherListAndQps",
                  {{Request(0, 1, R"(["x"])", R"(["a","b","c"])", R"(,"qps":5)"), true}},
                  {kNet},
                  {kProto},
                  {},
                  0},
        LimitCase{
            "DuplicatesCountOnce", {{WhiteTypes(R"(["a","a","b","b"])"), false}}, {kNet, "a", "b"}, {kProto}, {}, 0},
        LimitCase{
            "HeldItemsCountOnce",
            {{WhiteTypes(R"(["a","b"])"), false}, {WhiteTypes(R"(["b","a"])"), false}, {WhiteTypes(R"(["c"])"), true}},
            {kNet, "a", "b"},
            {kProto},
            {},
            0},
        LimitCase{"AcrossSeveralRequests",
                  {{WhiteTypes(R"(["a"])"), false}, {WhiteTypes(R"(["b"])"), false}, {WhiteTypes(R"(["c"])"), true}},
                  {kNet, "a", "b"},
                  {kProto},
                  {},
                  0},
        LimitCase{"EachListHasItsOwnLimit",
                  {{WhiteTypes(R"(["a","b"])"), false},
                   {Request(1, 1, "[]", R"(["a","b","c"])"), false},
                   {Request(0, 1, R"(["x","y"])", "[]"), false}},
                  {kNet, "a", "b"},
                  {kProto, "x", "y"},
                  {"a", "b", "c"},
                  0},
        LimitCase{"UnregisterWorksOnAFullList",
                  {{WhiteTypes(R"(["a","b"])"), false},
                   {Request(0, 0, "[]", R"(["a","zz"])"), false},
                   {WhiteTypes(R"(["c"])"), false}},
                  {kNet, "b", "c"},
                  {kProto},
                  {},
                  0},
        // No list can hold more, and each item would cost a line.
        LimitCase{"AnUnregisterOfMoreThanTheLimitIsRefused",
                  {{WhiteTypes(R"(["a"])"), false}, {Request(0, 0, "[]", R"(["a","b","c","d"])"), true}},
                  {kNet, "a"},
                  {kProto},
                  {},
                  0},
        LimitCase{"AnEntryAtTheByteLimit", {{WhiteTypes(R"(["abcd"])"), false}}, {kNet, "abcd"}, {kProto}, {}, 0},
        LimitCase{
            "ALongerEntryIsRefused", {{Request(0, 1, R"(["abcde"])", R"(["a"])"), true}}, {kNet}, {kProto}, {}, 0},
        LimitCase{"ALongerEntryRefusesAnUnregister",
                  {{WhiteTypes(R"(["a"])"), false}, {Request(0, 0, "[]", R"(["a","abcde"])"), true}},
                  {kNet, "a"},
                  {kProto},
                  {},
                  0},
        LimitCase{"AnEntryIsMeasuredUpToItsNul",
                  {{WhiteTypes(R"(["abcd\u0000efgh"])"), false}},
                  {kNet, "abcd"},
                  {kProto},
                  {},
                  0},
        LimitCase{"ItemsThatAreNotStringsDoNotCount",
                  {{WhiteTypes(R"(["a",1,null,["b","c","d"],{"e":"abcdefgh"}])"), false}},
                  {kNet, "a"},
                  {kProto},
                  {},
                  0},
        LimitCase{"OtherMembersDoNotCount",
                  {{WhiteTypes(R"(["a"],"x":["1","2","3","4","abcdefgh"],"y":{"type_list":["1","2","3"]})"), false}},
                  {kNet, "a"},
                  {kProto},
                  {},
                  0},
        LimitCase{"ALaterDuplicateListIsSkipped",
                  {{WhiteTypes(R"(["a"],"type_list":["1","2","3","abcdefgh"])"), false}},
                  {kNet, "a"},
                  {kProto},
                  {},
                  0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.pszName); });

TEST_F(RegistryRegisterLimitTest, ARefusalWritesOneLineWithTheClientsNameAndIsCounted)
{
    Log().Clear();
    Transport().Register(fake::ConnId(1), WhiteTypes(R"(["a","b","c"])"));
    Transport().Register(fake::ConnId(1), WhiteTypes(R"(["abcde"])"));
    EXPECT_EQ(Refused(), 2u);
    const CMtIntf::ExceptionFlags flags = CMtIntf::ExceptionFlagsByName()["ipc_register_refused"];
    EXPECT_TRUE(flags.bFlag1 && flags.bFlag2);
    const std::vector<ksu::LogRecord> vecRecords = Log().Records();
    // An ASSERT, because the checks below index the first record and must not run on an empty
    // vector.
    ASSERT_EQ(vecRecords.size(), 1u);  // paced: the second waits for total 1001
    EXPECT_EQ(vecRecords[0].strText,
              "ipc client:c register request refused: too many entries in a list (limit 3, total 1)");
    EXPECT_EQ(vecRecords[0].strFile, "IpcPrivate");
    EXPECT_EQ(vecRecords[0].nLine, norva::kLineRegisterRefused);

    // Lifts the total from 2 to 1000 without sending 998 requests. The next refusal is number 1001
    // and writes a line; the one after it, 1002, is silent again. The limit in the text is the one
    // that was passed: 3 entries or 4 bytes.
    CMtIntf::AddExceptonInfo("ipc_register_refused", 998, true, true);
    Transport().Register(fake::ConnId(1), WhiteTypes(R"(["abcde"])"));
    Transport().Register(fake::ConnId(1), WhiteTypes(R"(["abcde"])"));
    EXPECT_EQ(RefusalLines(),
              (std::vector<std::string>{
                  "ipc client:c register request refused: too many entries in a list (limit 3, total 1)",
                  "ipc client:c register request refused: an entry too long (limit 4, total 1001)"}));
}

// As before the limits: no line and no count for what no client sent, or for
// what is no request.
TEST_F(RegistryRegisterLimitTest, RequestsOfUnknownConnectionsAndMalformedOnesStayUncounted)
{
    Log().Clear();
    // These three types would be refused on connection 1, so the silence here comes from
    // connection 9 having no client.
    Transport().Register(fake::ConnId(9), WhiteTypes(R"(["a","b","c"])"));
    // is_black must be an integer; with true the text is malformed and is ignored, which is not a
    // refusal.
    Transport().Register(fake::ConnId(1), R"({"is_black":true,"is_reg":1,"client_list":[],"type_list":["a"]})");
    EXPECT_EQ(Refused(), 0u);
    EXPECT_TRUE(Log().Records().empty());
}

// Every entry of the connection must take the request, or none gets it.
TEST_F(RegistryRegisterLimitTest, ARequestOneEntryOfTheConnectionCannotTakeReachesNone)
{
    CRecordingClient& hosted = AddVirtual("hosted");
    // Ties a second entry to connection 1, so one request now addresses both "c" and "hosted".
    hosted.pConnId = fake::ConnId(1);
    // Fills the white type list of "hosted" to exactly 3; a virtual client has no automatic
    // entries. The call writes item lines, hence the Clear after it.
    Core().RegClientMsg(&hosted, {"h1", "h2", "h3"}, {}, true, false);
    Log().Clear();
    Transport().Register(fake::ConnId(1), WhiteTypes(R"(["a"])"));
    // "c" had room for "a" (1 + 1 = 2) and still must not get it, so the check of all the entries
    // has to come before the first change.
    EXPECT_EQ(EntryOf(1).setWhiteMsgType, StringSet{kNet});
    EXPECT_EQ(EntryOf("hosted").setWhiteMsgType, (StringSet{"h1", "h2", "h3"}));
    EXPECT_EQ(RefusalLines(),
              std::vector<std::string>{
                  "ipc client:hosted register request refused: too many entries in a list (limit 3, total 1)"});
}

// The host's own registrations are trusted and unlimited.
TEST_F(RegistryRegisterLimitTest, TheHostsRegistrationsAreNotLimited)
{
    CRecordingClient& host = AddVirtual("host");
    // Five types and, below, four names exceed the limit of 3, and the last type is longer than 4
    // bytes, so either limit would show if it were applied to the host.
    const StringSet setTypes{"t1", "t2", "t3", "t4", "a long type name"};
    EXPECT_TRUE(Core().RegClientMsg(&host, setTypes, {"n1", "n2", "n3", "n4"}, true, true));
    EXPECT_EQ(EntryOf("host").setBlackMsgType, setTypes);
    EXPECT_EQ(EntryOf("host").setBlackClient.size(), 4u);
    EXPECT_EQ(Refused(), 0u);
}

// The reading stops at the item that passes a limit: the rest of the text is not
// read, so a broken tail does not turn the refusal into an ignored request, and
// nothing past the limit is collected.
TEST(RegisterRequestLimits, TheReaderStopsAtTheItemThatPassesALimit)
{
    // At most 2 entries in a list and 4 bytes in an entry. The parser is called directly here, so
    // no held or automatic entries count.
    const RegisterLimits limits{2, 4};
    const struct {
        const char* pszText;
        RegisterRefusal eRefusal;
        // Names and types together when reading ended. The item that makes a list too long is
        // still stored, so "a","b","c" gives 3; an entry that is too long is not, so "a","abcde"
        // gives 1.
        size_t nCollected;
    } cases[] = {
        {R"({"is_black":0,"is_reg":1,"client_list":["a","b","c","d","e"],"type_li)", RegisterRefusal::kTooManyEntries,
         3},
        {R"({"type_list":["a","abcde","x","y"]!!)", RegisterRefusal::kEntryTooLong, 1},
        {R"({"is_black":0,"is_reg":1,"client_list":["a","b"],"type_list":[]})", RegisterRefusal::kNone, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        RegisterRequest request;
        const std::string strText = test.pszText;
        // The result is false for a refusal just as for malformed text; eRefusal is what tells the
        // two apart.
        EXPECT_EQ(ParseRegisterRequest(strText.data(), strText.size(), request, limits),
                  test.eRefusal == RegisterRefusal::kNone);
        EXPECT_EQ(request.eRefusal, test.eRefusal);
        EXPECT_EQ(request.setClientName.size() + request.setMsgType.size(), test.nCollected);
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
