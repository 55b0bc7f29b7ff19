/*
 * Fixes the exact bytes of the two JSON forms for outgoing messages. BuildJsonMsg writes type and
 * data as escaped strings. BuildNestedJsonMsg puts the data one object deeper and embeds it as it
 * stands when it is one whole object or array, or else as an escaped string. Both give an empty
 * string when type or data is empty. Tables of cases feed the tests, the nested results are also
 * parsed again with RapidJSON, and the last test covers the builder that joins members into an
 * object.
 */
#include "outbound/JsonEnvelope.h"
#include "platform/KsuUtil.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

using namespace norva;

namespace {

// Takes the length because a std::string built from a literal alone would stop at the first NUL.
std::string Bytes(const char* pData, size_t nLen) { return std::string(pData, nLen); }

// One input of a wire form and the exact bytes it gives.
struct JsonCase {
    // Added to the failure message, since the rows run in one loop and would otherwise be hard to
    // tell apart.
    const char* pszWhy;
    std::string strType;
    std::string strData;
    std::string strBytes;
};

// A \x escape in a C++ literal swallows every hexadecimal digit after it. In a new row, follow it
// with another escape or the end of the literal, as these do.
const JsonCase kEnvelopeCases[] = {
    {"plain", "T", "D", R"({"type":"T","data":"D"})"},
    {"quote", "T", "a\"b", R"({"type":"T","data":"a\"b"})"},
    {"backslash", "T", "a\\b", R"({"type":"T","data":"a\\b"})"},
    {"short escapes", "T", "\x08\x09\x0A\x0C\x0D", R"({"type":"T","data":"\b\t\n\f\r"})"},
    {"NUL", "T", Bytes("a\0b", 3), R"({"type":"T","data":"a\u0000b"})"},
    {"0x1F in upper-case hexadecimal", "T", "\x1F", R"({"type":"T","data":"\u001F"})"},
    {"other control bytes", "T", "\x01\x0B\x0E\x1A\x1B", R"({"type":"T","data":"\u0001\u000B\u000E\u001A\u001B"})"},
    {"0x7F unchanged", "T", "\x7F", "{\"type\":\"T\",\"data\":\"\x7F\"}"},
    {"0x80 to 0xFF unchanged, not checked as UTF-8", "T", "\x80\xC3\xFF\xFE",
     "{\"type\":\"T\",\"data\":\"\x80\xC3\xFF\xFE\"}"},
    {"valid UTF-8 unchanged", "T", "\xC3\xA9\xE6\x97\xA5", "{\"type\":\"T\",\"data\":\"\xC3\xA9\xE6\x97\xA5\"}"},
    {"slash unchanged", "T", "a/b", R"({"type":"T","data":"a/b"})"},
    {"JSON data stays a string", "T", R"({"a":[1]})", R"({"type":"T","data":"{\"a\":[1]}"})"},
    {"the type is escaped too", "t\"\n\\", "d", R"({"type":"t\"\n\\","data":"d"})"},
    {"empty type", "", "D", ""},
    {"empty data", "T", "", ""},
};

TEST(BuildJsonMsg, GivesExactlyTheCompactEnvelopeBytes)
{
    for (const JsonCase& row : kEnvelopeCases) {
        EXPECT_EQ(BuildJsonMsg(row.strType, row.strData), row.strBytes) << row.pszWhy;
    }
}

TEST(BuildJsonMsg, EscapesOnlyQuoteBackslashAndTheBytesBelow0x20)
{
    std::string strAll;
    // An int counter, because a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        strAll.push_back(static_cast<char>(c));
    }
    const std::string strOut = BuildJsonMsg("T", strAll);
    const std::string strHead = R"({"type":"T","data":")";
    const std::string strTail = std::string(strAll.begin() + 0x20, strAll.end());
    std::string strExpected = strHead +
                              R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000B\f\r\u000E\u000F)"
                              R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001A\u001B\u001C)"
                              R"(\u001D\u001E\u001F)";
    for (char c : strTail) {
        // From 0x20 on, just these two bytes gain a backslash; the rest, 0x7F and above included,
        // pass as they are.
        if (c == '"' || c == '\\') {
            strExpected.push_back('\\');
        }
        strExpected.push_back(c);
    }
    strExpected += "\"}";
    EXPECT_EQ(strOut, strExpected);
}

// Data is embedded only if it starts with { or [ at its first byte and nothing but white space
// follows the value. The injection row shows why: it begins with a whole {}, and embedding it
// would close the outer object early and add a second "type". As a string it stays harmless text.
const JsonCase kNestedCases[] = {
    {"text data", "T", "hello", R"({"type":"T","data":{"data":"hello"}})"},
    {"an object is embedded", "T", R"({"a":1,"b":[true]})", R"({"type":"T","data":{"data":{"a":1,"b":[true]}}})"},
    {"an array is embedded", "T", "[1,2]", R"({"type":"T","data":{"data":[1,2]}})"},
    {"white space after the value is kept", "T", "{\"a\":1} \n", "{\"type\":\"T\",\"data\":{\"data\":{\"a\":1} \n}}"},
    {"quotes are escaped", "T", "say \"hi\"", R"({"type":"T","data":{"data":"say \"hi\""}})"},
    {"backslashes are escaped", "T", "a\\b", R"({"type":"T","data":{"data":"a\\b"}})"},
    {"control bytes are escaped", "T", "\x01\n\x1F", R"({"type":"T","data":{"data":"\u0001\n\u001F"}})"},
    {"0x7F passes", "T", "\x7F", "{\"type\":\"T\",\"data\":{\"data\":\"\x7F\"}}"},
    {"a broken object is a string", "T", "{oops", R"({"type":"T","data":{"data":"{oops"}})"},
    {"an injection is a string", "T", R"({}},"type":"X","x":{)",
     R"({"type":"T","data":{"data":"{}},\"type\":\"X\",\"x\":{"}})"},
    {"two values are a string", "T", "{}{}", R"({"type":"T","data":{"data":"{}{}"}})"},
    {"a NUL after the value makes a string", "T", Bytes("{}\0", 3), R"({"type":"T","data":{"data":"{}\u0000"}})"},
    {"leading white space makes a string", "T", " {}", R"({"type":"T","data":{"data":" {}"}})"},
    {"a JSON number is a string", "T", "12", R"({"type":"T","data":{"data":"12"}})"},
    {"the type is always a string", "{\"a\":1}", "d", R"({"type":"{\"a\":1}","data":{"data":"d"}})"},
    {"the type is escaped", "T\"x", "d", R"({"type":"T\"x","data":{"data":"d"}})"},
    {"empty type", "", "d", ""},
    {"empty data", "T", "", ""},
};

TEST(BuildNestedJsonMsg, EmbedsOnlyWholeJsonValuesAndEscapesEverythingElse)
{
    for (const JsonCase& row : kNestedCases) {
        EXPECT_EQ(BuildNestedJsonMsg(row.strType, row.strData), row.strBytes) << row.pszWhy;
    }
}

TEST(BuildNestedJsonMsg, TheResultIsAlwaysOneObjectWhoseTypeIsTheSendersType)
{
    for (const JsonCase& row : kNestedCases) {
        const std::string strOut = BuildNestedJsonMsg(row.strType, row.strData);
        // An empty type or data gives no text, so there is nothing to parse.
        if (strOut.empty()) {
            continue;
        }
        rapidjson::Document doc;
        doc.Parse(strOut.data(), strOut.size());
        ASSERT_FALSE(doc.HasParseError()) << row.pszWhy;
        ASSERT_TRUE(doc.IsObject()) << row.pszWhy;
        // RapidJSON keeps repeated members, so a smuggled second "type" would raise this count
        // above 2.
        EXPECT_EQ(doc.MemberCount(), 2u) << row.pszWhy;
        ASSERT_TRUE(doc["type"].IsString()) << row.pszWhy;
        // Compared with its length, so the whole type counts and not just the part before a NUL.
        EXPECT_EQ(std::string(doc["type"].GetString(), doc["type"].GetStringLength()), row.strType) << row.pszWhy;
        ASSERT_TRUE(doc["data"].IsObject()) << row.pszWhy;
        EXPECT_EQ(doc["data"].MemberCount(), 1u) << row.pszWhy;
    }
}

// Bytes from 0x80 pass the escaping unchanged; the type goes through the local to
// UTF-8 conversion once, with the whole text, and the data twice (the identity on
// Linux, a real conversion on Windows).
TEST(BuildNestedJsonMsg, TheTypeIsConvertedOnceAndTheDataTwice)
{
    const std::string strType = "T\xE9";
    const std::string strData = "\xC3\xA9\x80\xFF";
    const std::string strText =
        R"({"type":")" + strType + R"(","data":{"data":")" + ksu::CStringUtil::s2s_utf8(strData) + R"("}})";
    EXPECT_EQ(BuildNestedJsonMsg(strType, strData), ksu::CStringUtil::s2s_utf8(strText));
}

// The data comes from any connected process; its nesting depth must not matter.
TEST(BuildNestedJsonMsg, DeepNestingIsJudgedWithoutRecursion)
{
    // A million levels would exhaust the stack of a checker that calls itself for each one.
    constexpr size_t kDepth = 1000000;
    const std::string strBalanced = std::string(kDepth, '[') + std::string(kDepth, ']');
    // Balanced brackets are a whole array and go in unchanged.
    EXPECT_EQ(BuildNestedJsonMsg("T", strBalanced), R"({"type":"T","data":{"data":)" + strBalanced + "}}");
    const std::string strOpen(kDepth, '[');
    // Never closed, so it is no value and becomes a string; brackets need no escape, so only the
    // quotes are added.
    EXPECT_EQ(BuildNestedJsonMsg("T", strOpen), R"({"type":"T","data":{"data":")" + strOpen + "\"}}");
}

TEST(CJsonTextBuilder, BuildsMembersInOrderAndClosesTheObject)
{
    CJsonTextBuilder empty;
    EXPECT_EQ(empty.Finish(), "{}");

    CJsonTextBuilder inner;
    // AddText embeds "[1]" as an array, while AddString below keeps the same text as a string.
    // Text that is no JSON value, such as "plain", becomes a string in AddText too.
    inner.AddText("x", "[1]");
    CJsonTextBuilder outer;
    outer.AddString("s", "[1]");
    outer.AddText("t", "plain");
    // The inner builder is handed over without a Finish; AddObject closes it. It is moved from and
    // must not be used afterwards.
    outer.AddObject("o", std::move(inner));
    // Keys are escaped like values.
    outer.AddText("k\"ey", "{\"v\":null}");
    EXPECT_EQ(outer.Finish(), R"({"s":"[1]","t":"plain","o":{"x":[1]},"k\"ey":{"v":null}})");
}

}  // namespace
