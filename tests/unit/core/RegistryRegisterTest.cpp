/*
 * Sends registration requests as JSON text through the transport and checks the subscription lists
 * and the qps limit that the client's entry holds afterwards. Small helpers build one table of
 * cases, each with its request and the full state expected after it. One test runs the whole
 * table, a fresh connection per row, and compares the parser's own verdict too; another sends just
 * the rows to be ignored and expects an empty log. The remaining tests cover the form and order of
 * the log lines, two entries sharing a connection, and extreme nesting.
 */
#include "ByteOrderMarkForms.h"
#include "RoutingFixture.h"

#include "LogLines.h"
#include "registry/RegisterRequest.h"

namespace norva {
namespace test {
namespace {

using RegistryRegisterTest = RoutingTest;
using StringSet = std::set<std::string>;

// This type and the sender name in kProto are put on a client's white lists when it connects, so
// they appear in the expected sets unless a request removes them.
const std::string kNet = "T_MSG_IPC_NETWORK_NOTIFY";
const std::string kProto = "protocol_ipc_client";
// Set on each connection before the row's request is sent. Being neither 0 nor a value that a row
// sends, it shows an untouched limit apart from one that was removed or replaced.
constexpr int32_t kEarlierQps = 5;

// A request whose members other than the named one are well formed.
std::string Request(const std::string& strMembers) { return "{" + strMembers + "}"; }
const std::string kLists = R"("client_list":["a"],"type_list":["T"])";
// Must stay below kLists: objects at namespace scope are initialised in the order of their
// definitions within a file, and this one copies the text of kLists.
const std::string kWhiteReg = R"("is_black":0,"is_reg":1,)" + kLists;

// The sets and nQps are the complete state after the request, not the change it makes, so an
// ignored row lists the automatic entries and the earlier limit.
struct RegisterCase {
    const char* pszWhy;
    std::string strRequest;
    // The verdict expected from ParseRegisterRequest. It is also true where a request is well
    // formed but one part has no effect, such as a negative qps.
    bool bApplied;
    StringSet setWhiteType;
    StringSet setWhiteClient;
    StringSet setBlackType;
    StringSet setBlackClient;
    int32_t nQps;
};

// What a client made at connect has: the automatic lists and (here) an earlier limit.
RegisterCase Ignored(const char* pszWhy, const std::string& strRequest)
{
    return RegisterCase{pszWhy, strRequest, false, {kNet}, {kProto}, {}, {}, kEarlierQps};
}
// For requests that carry kLists on the white side: "T" and "a" join the automatic entries. nQps
// is given only where the request changes the limit.
RegisterCase WhiteAandT(const char* pszWhy, const std::string& strRequest, int32_t nQps = kEarlierQps)
{
    return RegisterCase{pszWhy, strRequest, true, {kNet, "T"}, {kProto, "a"}, {}, {}, nQps};
}
// The same lists on the black side; the white sets keep just their automatic entries.
RegisterCase BlackAandT(const char* pszWhy, const std::string& strRequest)
{
    return RegisterCase{pszWhy, strRequest, true, {kNet}, {kProto}, {"T"}, {"a"}, kEarlierQps};
}
RegisterCase WhiteTypes(const char* pszWhy, const std::string& strTypeList, const StringSet& setExtra)
{
    StringSet setTypes{kNet};
    setTypes.insert(setExtra.begin(), setExtra.end());
    return RegisterCase{pszWhy,   Request(R"("is_black":0,"is_reg":1,"client_list":[],"type_list":)" + strTypeList),
                        true,     setTypes,
                        {kProto}, {},
                        {},       kEarlierQps};
}

// Each form of a leading byte-order mark before a white-list request.
std::vector<RegisterCase> ByteOrderMarkCases()
{
    std::vector<RegisterCase> vecCases;
    for (const ByteOrderMarkForm& form : ByteOrderMarkForms()) {
        const std::string strRequest = form.strPrefix + Request(kWhiteReg);
        // A mark is either skipped, leaving a normal white registration, or makes the whole
        // request malformed. The row keeps pszName as a bare pointer, so that name must live as
        // long as the table.
        vecCases.push_back(form.bAccepted ? WhiteAandT(form.pszName, strRequest) : Ignored(form.pszName, strRequest));
    }
    return vecCases;
}

const std::vector<RegisterCase>& Cases()
{
    // The two flags must be written as plain integers within 32 bits: -2147483648 passes, while
    // 2147483648, 1.0, 1e0 and true void the whole request. A bad qps is milder: the lists still
    // change and the limit stays at 5. For a repeated key the first one counts, even if it is
    // unusable, so "qps":"x","qps":9 also leaves 5. Rows with a NUL byte build their std::string
    // with an explicit length, since a plain literal would end at the NUL.
    static const std::vector<RegisterCase> vecCases = {
        // Well formed.
        WhiteAandT("white register", Request(kWhiteReg)),
        BlackAandT("black register", Request(R"("is_black":1,"is_reg":1,)" + kLists)),
        BlackAandT("any nonzero integer is true", Request(R"("is_black":-7,"is_reg":2147483647,)" + kLists)),
        BlackAandT("the lowest 32-bit integer", Request(R"("is_black":-2147483648,"is_reg":1,)" + kLists)),
        WhiteAandT("minus zero is the integer 0", Request(R"("is_black":-0,"is_reg":1,)" + kLists)),
        {"unregister the automatic lists",
         Request(R"("is_black":0,"is_reg":0,"client_list":["protocol_ipc_client","nobody"],)"
                 R"("type_list":["T_MSG_IPC_NETWORK_NOTIFY"])"),
         true,
         {},
         {},
         {},
         {},
         kEarlierQps},
        WhiteAandT("white space around the value", " \t\r\n" + Request(kWhiteReg) + " \n\t\r "),
        WhiteAandT("other members are ignored", Request(R"("x":{"y":[1,{"z":null}]},)" + kWhiteReg + R"(,"w":1)")),
        WhiteAandT("first of duplicate keys",
                   Request(R"("is_black":0,"is_black":1,"is_reg":1,)" + kLists + R"(,"client_list":["b"])")),
        WhiteAandT("qps 0 removes the limit", Request(kWhiteReg + R"(,"qps":0)"), 0),
        WhiteAandT("qps sets the limit", Request(kWhiteReg + R"(,"qps":7)"), 7),
        WhiteAandT("qps at the top of the range", Request(kWhiteReg + R"(,"qps":2147483647)"), 2147483647),
        WhiteAandT("first of duplicate qps", Request(kWhiteReg + R"(,"qps":3,"qps":9)"), 3),
        WhiteAandT("qps -1 keeps the limit", Request(kWhiteReg + R"(,"qps":-1)")),
        WhiteAandT("negative qps keeps the limit", Request(kWhiteReg + R"(,"qps":-100)")),
        WhiteAandT("qps as a string", Request(kWhiteReg + R"(,"qps":"3")")),
        WhiteAandT("qps with a fraction", Request(kWhiteReg + R"(,"qps":2.0)")),
        WhiteAandT("qps with an exponent", Request(kWhiteReg + R"(,"qps":1e1)")),
        WhiteAandT("qps true", Request(kWhiteReg + R"(,"qps":true)")),
        WhiteAandT("qps null", Request(kWhiteReg + R"(,"qps":null)")),
        WhiteAandT("qps over the range", Request(kWhiteReg + R"(,"qps":2147483648)")),
        WhiteAandT("first qps is no integer", Request(kWhiteReg + R"(,"qps":"x","qps":9)")),
        {"two empty arrays still set the limit",
         Request(R"("is_black":1,"is_reg":1,"client_list":[],"type_list":[],"qps":9)"),
         true,
         {kNet},
         {kProto},
         {},
         {},
         9},
        WhiteTypes("items that are not strings are skipped", R"(["b",1,null,true,["c"],{"d":"e"},"f"])", {"b", "f"}),
        WhiteTypes("an item ends at its first NUL", R"(["ab\u0000cd","\u0000x"])", {"ab", ""}),
        WhiteTypes("the empty string is an item", R"([""])", {""}),
        WhiteTypes("escapes are decoded", R"(["q\"q","b\\s","\u00e9","\/"])", {"q\"q", "b\\s", "\xC3\xA9", "/"}),
        WhiteTypes("bytes are taken without a check of encoding", "[\"\xFF\xFE\"]", {"\xFF\xFE"}),
        // Malformed or of the wrong types.
        Ignored("is_black true", Request(R"("is_black":true,"is_reg":1,)" + kLists)),
        Ignored("is_reg false", Request(R"("is_black":0,"is_reg":false,)" + kLists)),
        Ignored("is_black with a fraction", Request(R"("is_black":1.0,"is_reg":1,)" + kLists)),
        Ignored("is_black with an exponent", Request(R"("is_black":1e0,"is_reg":1,)" + kLists)),
        Ignored("is_black as a string", Request(R"("is_black":"1","is_reg":1,)" + kLists)),
        Ignored("is_black null", Request(R"("is_black":null,"is_reg":1,)" + kLists)),
        Ignored("is_black over the range", Request(R"("is_black":2147483648,"is_reg":1,)" + kLists)),
        Ignored("is_reg under the range", Request(R"("is_black":0,"is_reg":-2147483649,)" + kLists)),
        Ignored("first of duplicate keys is true", Request(R"("is_black":true,"is_black":0,"is_reg":1,)" + kLists)),
        Ignored("is_black missing", Request(R"("is_reg":1,)" + kLists)),
        Ignored("is_reg missing", Request(R"("is_black":0,)" + kLists)),
        Ignored("client_list a string", Request(R"("is_black":0,"is_reg":1,"client_list":"a","type_list":[])")),
        Ignored("client_list an object", Request(R"("is_black":0,"is_reg":1,"client_list":{},"type_list":[])")),
        Ignored("type_list missing", Request(R"("is_black":0,"is_reg":1,"client_list":[])")),
        Ignored("type_list null", Request(R"("is_black":0,"is_reg":1,"client_list":[],"type_list":null)")),
        Ignored("root is an array", "[" + Request(kWhiteReg) + "]"),
        Ignored("root is a string", R"("is_black")"),
        Ignored("garbage after the value", Request(kWhiteReg) + "x"),
        Ignored("a comma after the value", Request(kWhiteReg) + ","),
        Ignored("two values", Request(kWhiteReg) + Request(kWhiteReg)),
        Ignored("a NUL byte after the value", Request(kWhiteReg) + std::string(1, '\0')),
        Ignored("a NUL byte and white space after the value", Request(kWhiteReg) + std::string("\0 ", 2)),
        Ignored("a NUL byte before the value", std::string(1, '\0') + Request(kWhiteReg)),
        Ignored("a NUL byte inside the value",
                std::string(R"({"is_black":0,)") + '\0' + R"("is_reg":1,)" + kLists + "}"),
        Ignored("truncated", "{" + kWhiteReg),
        Ignored("a comment", "/*c*/" + Request(kWhiteReg)),
        Ignored("a trailing comma", Request(kWhiteReg + ",")),
        Ignored("single quotes", R"({'is_black':0,"is_reg":1,)" + kLists + "}"),
        Ignored("a raw control byte in a string", Request(R"("is_black":0,"is_reg":1,"client_list":["a)"
                                                          "\n"
                                                          R"("],"type_list":[])")),
        Ignored("an unknown escape", Request(R"("is_black":0,"is_reg":1,"client_list":["\x"],"type_list":[])")),
        Ignored("a lone surrogate", Request(R"("is_black":0,"is_reg":1,"client_list":["\ud800"],"type_list":[])")),
        Ignored("NaN", Request(R"("is_black":NaN,"is_reg":1,)" + kLists)),
    };
    // Joined once, on the first call, and then kept, so the reference returned stays valid between
    // tests. That first call happens inside a test, after the strings at namespace scope have been
    // initialised.
    static const std::vector<RegisterCase> vecWithMarks = [] {
        std::vector<RegisterCase> vecAll = vecCases;
        const std::vector<RegisterCase> vecMarks = ByteOrderMarkCases();
        vecAll.insert(vecAll.end(), vecMarks.begin(), vecMarks.end());
        return vecAll;
    }();
    return vecWithMarks;
}

TEST_F(RegistryRegisterTest, EachRequestLeavesTheSetsAndTheLimitItsRulesGive)
{
    uintptr_t nId = 0;
    for (const RegisterCase& row : Cases()) {
        // A new connection for each row keeps the lists of one row out of the next; the shared
        // name "c" does no harm, as the entry is looked up by connection.
        Transport().Connect(fake::ConnId(++nId), "c");
        // The empty lists add nothing, so this request changes just the limit, from its starting
        // value to 5.
        Transport().Register(fake::ConnId(nId), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":)" +
                                                    std::to_string(kEarlierQps) + "}");
        Transport().Register(fake::ConnId(nId), row.strRequest);

        const IpcClientSnapshot info = EntryOf(nId);
        EXPECT_EQ(info.setWhiteMsgType, row.setWhiteType) << row.pszWhy;
        EXPECT_EQ(info.setWhiteClient, row.setWhiteClient) << row.pszWhy;
        EXPECT_EQ(info.setBlackMsgType, row.setBlackType) << row.pszWhy;
        EXPECT_EQ(info.setBlackClient, row.setBlackClient) << row.pszWhy;
        EXPECT_EQ(info.nQps, row.nQps) << row.pszWhy;

        // The state alone cannot always show whether a request was taken or ignored, since both
        // may leave the lists alike, so the parser's answer is compared as well. Passing size()
        // carries embedded NUL bytes through.
        RegisterRequest request;
        EXPECT_EQ(ParseRegisterRequest(row.strRequest.data(), row.strRequest.size(), request), row.bApplied)
            << row.pszWhy;
    }
}

TEST_F(RegistryRegisterTest, AnIgnoredRequestWritesNoLine)
{
    Transport().Connect(fake::ConnId(1), "c");
    // Drops whatever connecting the client wrote, so that the final check sees just the requests.
    Log().Clear();
    for (const RegisterCase& row : Cases()) {
        if (!row.bApplied) {
            Transport().Register(fake::ConnId(1), row.strRequest);
        }
    }
    // Well formed, and on connection 1 it would write item lines and a limit line; connection 2
    // was never opened.
    Transport().Register(fake::ConnId(2), Request(kWhiteReg + R"(,"qps":3)"));
    Transport().Register(fake::ConnId(1), "");
    // These go straight to the core because the transport helper takes a string and could not pass
    // a null pointer or a negative length. The last call has valid text but a null connection.
    Core().HandleRegisterRequest(fake::ConnId(1), nullptr, 10);
    Core().HandleRegisterRequest(fake::ConnId(1), "{}", -1);
    Core().HandleRegisterRequest(nullptr, "{}", 2);
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(RegistryRegisterTest, TheItemLinesAndTheLimitLineFollowTheHostsForm)
{
    Transport().Connect(fake::ConnId(1), "c");
    Log().Clear();
    // None of these items is on the black lists, yet each still gets its line. The names are sent
    // as n2, n1 and logged as n1, n2, because they pass through a sorted set. Types come before
    // names and the limit line is last; an unregister request may set qps as well.
    Transport().Register(fake::ConnId(1),
                         R"({"is_black":1,"is_reg":0,"client_list":["n2","n1"],"type_list":["t"],"qps":7})");
    const std::vector<ksu::LogRecord> vecRecords = Log().Records();
    ASSERT_EQ(vecRecords.size(), 4u);
    EXPECT_EQ(vecRecords[0].strText, "ipc client:c UnReg msg_type:t on BlackList");
    EXPECT_EQ(vecRecords[0].nLine, norva::kLineRegMsgType);
    EXPECT_EQ(vecRecords[1].strText, "ipc client:c UnReg client_name:n1 on BlackList");
    EXPECT_EQ(vecRecords[2].strText, "ipc client:c UnReg client_name:n2 on BlackList");
    EXPECT_EQ(vecRecords[2].nLine, norva::kLineRegClientName);
    EXPECT_EQ(vecRecords[3].strText, "IPC client c register to limit qps as 7");
    EXPECT_EQ(vecRecords[3].nLine, norva::kLineRegisterQps);
    EXPECT_EQ(vecRecords[3].nLevel, 4);
}

TEST_F(RegistryRegisterTest, EveryEntryOfTheConnectionIdIsChangedInTableOrder)
{
    Transport().Connect(fake::ConnId(1), "ipc");
    CRecordingClient& hosted = AddVirtual("hosted");
    // Makes connection 1 belong to two entries, with "ipc" first in the table because it was added
    // first.
    hosted.pConnId = fake::ConnId(1);
    Log().Clear();
    Transport().Register(fake::ConnId(1), Request(kWhiteReg + R"(,"qps":2)"));
    EXPECT_EQ(FindClient("ipc")->setWhiteClient, (StringSet{kProto, "a"}));
    EXPECT_EQ(FindClient("ipc")->nQps, 2);
    // A virtual client gets no automatic entries, so "a" stands alone here, while "ipc" also has
    // kProto.
    EXPECT_EQ(EntryOf("hosted").setWhiteClient, StringSet{"a"});
    // Read from the client object itself, which shows that the limit is stored there and not just
    // in the table.
    EXPECT_EQ(hosted.nQps, 2);
    const std::vector<ksu::LogRecord> vecLimits = Log().AtLine(norva::kLineRegisterQps);
    ASSERT_EQ(vecLimits.size(), 2u);
    EXPECT_EQ(vecLimits[0].strText, "IPC client ipc register to limit qps as 2");
    EXPECT_EQ(vecLimits[1].strText, "IPC client hosted register to limit qps as 2");
}

// The request comes from any connected process: a nesting depth far beyond what
// a recursive parser's stack survives must be handled like any other request.
TEST_F(RegistryRegisterTest, DeepNestingNeitherCrashesNorChangesTheVerdict)
{
    constexpr size_t kDepth = 1000000;
    Transport().Connect(fake::ConnId(1), "c");
    // type_list holds a single item, an array nested a million deep. It is no string, so it is
    // skipped like any other such item and the request still applies: "deep" is added and the
    // types stay as they were.
    const std::string strBalanced = R"({"is_black":0,"is_reg":1,"client_list":["deep"],"type_list":[)" +
                                    std::string(kDepth, '[') + std::string(kDepth, ']') + "]}";
    Transport().Register(fake::ConnId(1), strBalanced);
    EXPECT_EQ(EntryOf(1).setWhiteClient, (StringSet{kProto, "deep"}));
    EXPECT_EQ(EntryOf(1).setWhiteMsgType, StringSet{kNet});

    // Four million brackets that never close: the text is malformed, and the parser has to reach
    // that verdict without using stack for each level.
    Transport().Register(fake::ConnId(1), std::string(4 * kDepth, '['));
    // The flags and client_list are complete and valid before the text breaks off inside
    // type_list. "x" must still not reach the black list, so nothing may be applied until the
    // whole text has been read.
    Transport().Register(fake::ConnId(1),
                         R"({"is_black":1,"is_reg":1,"client_list":["x"],"type_list":)" + std::string(kDepth, '['));
    EXPECT_TRUE(EntryOf(1).setBlackClient.empty());
}

}  // namespace
}  // namespace test
}  // namespace norva
