// The pure decoders of inbound bytes: the extended-data frame and the "type" of
// a JSON text.
#include "ByteOrderMarkForms.h"
#include "InboundSupport.h"
#include "JsonTypeCases.h"
#include "inbound/InboundDecode.h"
#include "norvaProtocol/SimpleSerialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

using namespace std::string_literals;

// One string entry named "type" and nothing else. FrameCases() takes both the K of its frames and
// a cut offset from the length of this block, so another entry added here would shift both.
std::string TypeBlock(const std::string& strType)
{
    CSimpleSerialization block;
    block.AddString("type", strType);
    return block.Serialization();
}

// Each optional key gets a value unlike its default (7 against 2, true against false, "o1" against
// empty), so a decoder that skips a key fails the "all keys" case. The widths 4 and 1 are the ones
// the decoder reads for prio and ipc_msg.
std::string FullBlock()
{
    CSimpleSerialization block;
    block.AddString("type", "T");
    block.AddInteger("prio", 4, 7);
    block.AddInteger("ipc_msg", 1, 1);
    block.AddString("obj_id", "o1");
    return block.Serialization();
}

// The "type" entry must come first: the "no type" case cuts TypeBlock("T").size() bytes off the
// front, which leaves a well-formed block holding only strKey. The width is free, so a case can
// store a key in a width the decoder doesn't read.
std::string BlockWith(const std::string& strKey, int nWidth, int64_t nValue)
{
    CSimpleSerialization block;
    block.AddString("type", "T");
    block.AddInteger(strKey, nWidth, nValue);
    return block.Serialization();
}

// One frame and what ParseDataEx must make of it. In the table nResult is 0 for a decoded frame, 1
// for a refused version, 2 for a length fault and 3 for a block without a usable type;
// InboundHandleTest expects the same codes as counter values.
struct FrameCase {
    const char* pszName;
    std::string strFrame;
    int nResult;
    // Checked only when the frame decodes.
    std::string strType;
    std::string strData;
    int32_t nPrio;
    bool bIpcMsg;
    std::string strObjId;
};

// Most frames differ from a good one in a single header field. Where two faults meet, the row
// fixes the order of the checks: a frame under 16 bytes is a length fault even with version 2, and
// version 2 is refused before a K of 0 is looked at.
std::vector<FrameCase> FrameCases()
{
    const std::string strType = TypeBlock("T");
    // K is the block's length and the data starts at 16 + K. With the one data byte "d" the frame
    // has 16 + nTypeLen + 1 bytes, so K = nTypeLen + 2 ends one byte past it, while the same block
    // without data ends exactly at the end and decodes.
    const int32_t nTypeLen = static_cast<int32_t>(strType.size());
    // As K this makes 16 + K = 2147483663, more than an int32_t holds. A bounds check that adds in
    // 32 bits could let such a frame through.
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    // The s suffix keeps all 7 bytes; built from a plain literal, the string would end at the NUL
    // and hold only "a".
    const std::string strOddData = "a\0b\xff\xfe\x80z"s;
    return {
        {"empty frame", "", 2, "", "", 2, false, ""},
        {"10 bytes", std::string(10, '\x01'), 2, "", "", 2, false, ""},
        {"15 bytes", DataExFrame(1, 1, 1, "", "").substr(0, 15), 2, "", "", 2, false, ""},
        {"short frame with version 2 is a length fault", DataExFrame(2, 1, 1, "", "").substr(0, 12), 2, "", "", 2,
         false, ""},
        {"version 2", DataExFrame(2, nTypeLen, 16, strType, "d"), 1, "", "", 2, false, ""},
        {"version max", DataExFrame(kMax, nTypeLen, 16, strType, "d"), 1, "", "", 2, false, ""},
        {"version checked before the lengths", DataExFrame(2, 0, 0, strType, "d"), 1, "", "", 2, false, ""},
        {"version 1", DataExFrame(1, nTypeLen, 16, strType, "d"), 0, "T", "d", 2, false, ""},
        {"version 0", DataExFrame(0, nTypeLen, 16, strType, "d"), 0, "T", "d", 2, false, ""},
        {"version -1", DataExFrame(-1, nTypeLen, 16, strType, "d"), 0, "T", "d", 2, false, ""},
        {"K 0", DataExFrame(1, 0, 16, strType, "d"), 2, "", "", 2, false, ""},
        {"K negative", DataExFrame(1, -1, 16, strType, "d"), 2, "", "", 2, false, ""},
        {"K past the end", DataExFrame(1, nTypeLen + 2, 16, strType, "d"), 2, "", "", 2, false, ""},
        {"16 + K overflows 32 bits", DataExFrame(1, kMax, 16, strType, "d"), 2, "", "", 2, false, ""},
        {"16 + K wraps to a small value", DataExFrame(1, kMax - 8, 16, strType, "d"), 2, "", "", 2, false, ""},
        {"block ends at the end of the frame", DataExFrame(1, nTypeLen, 16, strType, ""), 0, "T", "", 2, false, ""},
        {"second length 0", DataExFrame(1, nTypeLen, 0, strType, "d"), 2, "", "", 2, false, ""},
        {"second length negative", DataExFrame(1, nTypeLen, -5, strType, "d"), 2, "", "", 2, false, ""},
        {"second length equal to the frame size", DataExFrame(1, nTypeLen, 16 + nTypeLen + 1, strType, "d"), 2, "", "",
         2, false, ""},
        {"second length one below the frame size", DataExFrame(1, nTypeLen, 16 + nTypeLen, strType, "d"), 0, "T", "d",
         2, false, ""},
        {"no type", DataExFrame(BlockWith("prio", 4, 1).substr(nTypeLen), "d"), 3, "", "", 2, false, ""},
        {"empty type", DataExFrame(TypeBlock(""), "d"), 3, "", "", 2, false, ""},
        {"type as integer",
         DataExFrame(
             [] {
                 // The key is there, but as an integer. That counts as no type, with the same
                 // result 3 as an absent or empty one.
                 CSimpleSerialization block;
                 block.AddInteger("type", 4, 1);
                 return block.Serialization();
             }(),
             "d"),
         3, "", "", 2, false, ""},
        {"malformed block keeps no entry", DataExFrame(strType + "\x05"s, "d"), 3, "", "", 2, false, ""},
        {"all keys", DataExFrame(FullBlock(), "payload"), 0, "T", "payload", 7, true, "o1"},
        {"absent prio, ipc_msg and obj_id keep their defaults", DataExFrame(strType, "d"), 0, "T", "d", 2, false, ""},
        {"negative prio", DataExFrame(BlockWith("prio", 4, -5), "d"), 0, "T", "d", -5, false, ""},
        {"prio of another width is not read", DataExFrame(BlockWith("prio", 2, 9), "d"), 0, "T", "d", 2, false, ""},
        {"ipc_msg 0", DataExFrame(BlockWith("ipc_msg", 1, 0), "d"), 0, "T", "d", 2, false, ""},
        {"ipc_msg byte 2 is true", DataExFrame(BlockWith("ipc_msg", 1, 2), "d"), 0, "T", "d", 2, true, ""},
        {"ipc_msg of another width is not read", DataExFrame(BlockWith("ipc_msg", 4, 1), "d"), 0, "T", "d", 2, false,
         ""},
        {"data with NUL bytes and invalid UTF-8 unchanged", DataExFrame(strType, strOddData), 0, "T", strOddData, 2,
         false, ""},
    };
}

TEST(ParseDataEx, DecodesOrRejectsEachFrame)
{
    for (const FrameCase& test : FrameCases()) {
        SCOPED_TRACE(test.pszName);
        // A new message for each frame, so no field set by an earlier case can satisfy a later
        // one.
        IpcMsgInfoEx msg;
        ASSERT_EQ(ParseDataEx(test.strFrame, msg), test.nResult);
        if (test.nResult != PARSE_DATAEX_OK) {
            continue;
        }
        EXPECT_EQ(msg.strType, test.strType);
        EXPECT_EQ(msg.strData, test.strData);
        EXPECT_EQ(msg.nPrio, test.nPrio);
        EXPECT_EQ(msg.bIpcMsg, test.bIpcMsg);
        EXPECT_EQ(msg.strObjId, test.strObjId);
        // These three hold for every decoded frame, so the table has no columns for them. With no
        // raw bytes kept, an IPC client is sent an envelope built from type and data instead of
        // the frame.
        EXPECT_TRUE(msg.bDataEx);
        EXPECT_TRUE(msg.strRawData.empty());
        EXPECT_EQ(msg.nDataType, 2u);
    }
}

// The first of duplicate keys counts, also for "type".
TEST(ParseDataEx, FirstOfDuplicateTypesCounts)
{
    CSimpleSerialization block;
    block.AddString("type", "first");
    block.AddString("type", "second");
    IpcMsgInfoEx msg;
    ASSERT_EQ(ParseDataEx(DataExFrame(block.Serialization(), "d"), msg), PARSE_DATAEX_OK);
    // A later entry that overwrote the earlier one would give "second".
    EXPECT_EQ(msg.strType, "first");
}

TEST(GetJsonString, TakesOnlyAStringMemberOfAnObject)
{
    // InboundHandleTest runs the same table through HandleIpcData and expects one queued message
    // for each text, so a case added to it must hold on both paths.
    for (const JsonTypeCase& test : JsonTypeCases()) {
        SCOPED_TRACE(test.pszName);
        EXPECT_EQ(GetJsonString(test.strText, "type"), test.strType);
    }
    // Tested apart from the table because HandleIpcData drops an empty text without queueing it,
    // which would fail the shared cases there.
    EXPECT_EQ(GetJsonString("", "type"), "");
}

TEST(GetJsonString, MemberNameIsMatchedWhole)
{
    // "typ" is a prefix of the name and "types" extends it. Both stand before the real member, so
    // a match on part of a name would return "a" or "b".
    EXPECT_EQ(GetJsonString(R"({"typ":"a","types":"b","type":"c"})", "type"), "c");
    EXPECT_EQ(GetJsonString(R"({"obj_id":"o"})", "obj_id"), "o");
}

// Text from any connected process: nesting this deep would overflow the
// worker's stack in a recursive parser.
TEST(GetJsonString, DeeplyNestedTextParsesWithoutRecursion)
{
    // 1048576 levels. Each object level opens with 5 characters and closes with one, so strObjects
    // grows to about 6 MiB.
    constexpr size_t kDepth = 1 << 20;
    const std::string strArrays = std::string(kDepth, '[') + std::string(kDepth, ']');
    std::string strObjects;
    for (size_t i = 0; i < kDepth; ++i) {
        strObjects += R"({"a":)";
    }
    strObjects += "1" + std::string(kDepth, '}');

    // The member is found on either side of the deep value: here the nesting follows it, in the
    // next check the parser must get through the nesting to reach it.
    EXPECT_EQ(GetJsonString(R"({"type":"deep","n":)" + strArrays + "}", "type"), "deep");
    EXPECT_EQ(GetJsonString(R"({"n":)" + strObjects + R"(,"type":"objects"})", "type"), "objects");
    EXPECT_EQ(GetJsonString(strArrays, "type"), "");
    // Unclosed nesting gives an empty string like any other text that isn't a complete object.
    EXPECT_EQ(GetJsonString(std::string(kDepth, '['), "type"), "");
    EXPECT_EQ(GetJsonString(std::string(kDepth, '{'), "type"), "");
}

class GetJsonStringMarkTest : public ::testing::TestWithParam<ByteOrderMarkForm> {};

TEST_P(GetJsonStringMarkTest, OnlyOneCompleteMarkAtTheStartIsSkipped)
{
    // A refused prefix stays part of the text, which then no longer yields its type, although the
    // object behind it is the same in each form.
    EXPECT_EQ(GetJsonString(GetParam().strPrefix + R"({"type":"T"})", "type"), GetParam().bAccepted ? "T" : "");
}

INSTANTIATE_TEST_SUITE_P(Forms, GetJsonStringMarkTest, ::testing::ValuesIn(ByteOrderMarkForms()),
                         [](const ::testing::TestParamInfo<ByteOrderMarkForm>& info) {
                             // The form's name becomes part of the test's name, so googletest
                             // needs it to be unique and made of letters, digits and underscores.
                             return std::string(info.param.pszName);
                         });

}  // namespace
}  // namespace test
}  // namespace norva
