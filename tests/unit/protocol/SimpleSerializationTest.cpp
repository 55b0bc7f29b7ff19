/*
 * Checks the block format of CSimpleSerialization in both directions, with blocks from its encoder
 * and blocks built by hand. A block is a run of entries, each with a two byte key length, the key,
 * a kind byte, a four byte value length and the value, with numbers little endian. Kind 1 holds
 * bytes and kind 2 an integer of 1, 2, 4 or 8 bytes. Decoding is all or nothing: one bad entry
 * drops the whole block. A lookup that misses returns false and leaves its destination alone.
 */
#include "norvaProtocol/SimpleSerialization.h"
#include "norvaProtocol/Wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Raw entry bytes, so malformed blocks can be written by hand.
std::string Entry(const std::string& strKey, uint8_t nKind, const std::string& strValue)
{
    // Nothing is checked here, so an empty key, an unknown kind or a wrong integer width is
    // written just as asked.
    std::string strOut;
    ksu::AppendLe(strOut, strKey.size(), 2);
    strOut += strKey;
    strOut.push_back(static_cast<char>(nKind));
    ksu::AppendLe(strOut, strValue.size(), 4);
    return strOut + strValue;
}

CSimpleSerialization Decode(const std::string& strBlock)
{
    CSimpleSerialization decoder;
    decoder.Deserialization(strBlock.data(), static_cast<int>(strBlock.size()));
    return decoder;
}

TEST(SimpleSerializationTest, RoundTripsStringsAndIntegersOfEveryWidth)
{
    CSimpleSerialization encoder;
    encoder.AddString("type", "T_SCAN");
    encoder.AddString("empty", "");
    // A zero byte and 0xFF survive because values are counted by length and not ended by a
    // terminator.
    encoder.AddString("bin", std::string("a\0b\xff", 4));
    encoder.AddInteger("i1", 1, -2);
    encoder.AddInteger("i2", 2, 0x1234);
    encoder.AddInteger("i4", 4, -123456789);
    // This is 0x8000000000000005: both the highest and the lowest byte are set, so a value cut to
    // fewer bytes or written in the wrong order would not compare equal.
    encoder.AddInteger("i8", 8, INT64_MIN + 5);
    const std::string strBlock = encoder.Serialization();

    const CSimpleSerialization decoder = Decode(strBlock);
    std::string strValue;
    EXPECT_TRUE(decoder.GetString("type", strValue));
    EXPECT_EQ(strValue, "T_SCAN");
    EXPECT_TRUE(decoder.GetString("empty", strValue));
    EXPECT_EQ(strValue, "");
    EXPECT_TRUE(decoder.GetString("bin", strValue));
    EXPECT_EQ(strValue, std::string("a\0b\xff", 4));
    int8_t n1 = 0;
    int16_t n2 = 0;
    int32_t n4 = 0;
    int64_t n8 = 0;
    // The width passed must match both the stored entry and the size of the variable behind the
    // pointer.
    EXPECT_TRUE(decoder.GetMemberForInteger("i1", 1, &n1));
    EXPECT_TRUE(decoder.GetMemberForInteger("i2", 2, &n2));
    EXPECT_TRUE(decoder.GetMemberForInteger("i4", 4, &n4));
    EXPECT_TRUE(decoder.GetMemberForInteger("i8", 8, &n8));
    EXPECT_EQ(n1, -2);
    EXPECT_EQ(n2, 0x1234);
    EXPECT_EQ(n4, -123456789);
    EXPECT_EQ(n8, INT64_MIN + 5);
    // A decoded block encodes back to the same bytes.
    EXPECT_EQ(decoder.Serialization(), strBlock);
}

TEST(SimpleSerializationTest, WritesTheDocumentedLayout)
{
    CSimpleSerialization encoder;
    encoder.AddString("k", "vv");
    encoder.AddInteger("n", 2, 0x0102);
    // Byte for byte, the first entry is 01 00, 'k', 01, 02 00 00 00, 'v', 'v'. The integer 0x0102
    // is stored low byte first, as 02 01, and entries keep the order in which they were added.
    EXPECT_EQ(encoder.Serialization(), Entry("k", 1, "vv") + Entry("n", 2, "\x02\x01"));
}

TEST(SimpleSerializationTest, LooksUpByKindAndWidthAndLeavesTheDestinationOtherwise)
{
    const CSimpleSerialization decoder =
        Decode(Entry("s", 1, "text") + Entry("n", 2, std::string("\x07\x00\x00\x00", 4)));
    std::string strValue = "unchanged";
    int32_t nValue = 99;
    int64_t nWide = 99;
    EXPECT_FALSE(decoder.GetString("n", strValue));  // an integer entry
    EXPECT_FALSE(decoder.GetString("absent", strValue));
    EXPECT_EQ(strValue, "unchanged");
    EXPECT_FALSE(decoder.GetMemberForInteger("s", 4, &nValue));  // a bytes entry of 4 bytes
    EXPECT_FALSE(decoder.GetMemberForInteger("n", 8, &nWide));   // another width
    EXPECT_FALSE(decoder.GetMemberForInteger("absent", 4, &nValue));
    EXPECT_EQ(nValue, 99);
    EXPECT_EQ(nWide, 99);
    // The same key succeeds once kind and width both match, so the misses above came from the
    // request and not from a damaged entry.
    EXPECT_TRUE(decoder.GetMemberForInteger("n", 4, &nValue));
    EXPECT_EQ(nValue, 7);
}

TEST(SimpleSerializationTest, TheFirstOfDuplicateKeysCounts)
{
    // Duplicate keys do not make a block malformed. Both "n" values are one byte long, so only
    // their kind tells them apart.
    const CSimpleSerialization decoder =
        Decode(Entry("k", 1, "first") + Entry("k", 1, "second") + Entry("n", 1, "x") + Entry("n", 2, "\x05"));
    std::string strValue;
    EXPECT_TRUE(decoder.GetString("k", strValue));
    EXPECT_EQ(strValue, "first");
    // The first "n" is a bytes entry, so the later integer does not count.
    int8_t nValue = 0;
    // A lookup settles on the first entry with the key and only then compares the kind; it does
    // not search on for a better match.
    EXPECT_FALSE(decoder.GetMemberForInteger("n", 1, &nValue));
}

struct MalformedCase {
    const char* pszName;
    std::string strBlock;
};

class MalformedBlockTest : public ::testing::TestWithParam<MalformedCase> {};

// Every block starts with a good entry, which must not survive the bad one.
TEST_P(MalformedBlockTest, KeepsNoEntry)
{
    // The good entry comes first, so the decoder has already passed it when it meets the bad one
    // and has to take it back.
    const std::string strBlock = Entry("good", 1, "v") + GetParam().strBlock;
    const CSimpleSerialization decoder = Decode(strBlock);
    std::string strValue = "unchanged";
    EXPECT_FALSE(decoder.GetString("good", strValue));
    EXPECT_EQ(strValue, "unchanged");
    // Encoding what is left gives no bytes, which also rules out that part of the bad entry was
    // kept.
    EXPECT_EQ(decoder.Serialization(), "");
}

// Each case breaks one rule. The cut value is 8 bytes of entry head plus 5 of "value", shortened
// to 10, so 2 of the 5 promised bytes are there. The huge length promises 0xFFFFFFFF bytes with 2
// present, which a bounds check that overflows would let through. The literals are split where a
// following letter could be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Blocks, MalformedBlockTest,
                         ::testing::Values(MalformedCase{"LoneKeyLengthByte", std::string("\x01", 1)},
                                           MalformedCase{"EmptyKey", Entry("", 1, "v")},
                                           MalformedCase{"KeyRunsPastEnd", std::string("\x09\x00"
                                                                                       "abc",
                                                                                       5)},
                                           MalformedCase{"NoKindByte", std::string("\x01\x00"
                                                                                   "k",
                                                                                   3)},
                                           MalformedCase{"ValueLengthCut", std::string("\x01\x00"
                                                                                       "k\x01\x02\x00",
                                                                                       6)},
                                           MalformedCase{"ValueRunsPastEnd", Entry("k", 1, "value").substr(0, 10)},
                                           MalformedCase{"HugeValueLength", std::string("\x01\x00"
                                                                                        "k\x01\xff\xff\xff\xff"
                                                                                        "ab",
                                                                                        10)},
                                           MalformedCase{"KindZero", Entry("k", 0, "v")},
                                           MalformedCase{"KindThree", Entry("k", 3, "v")},
                                           MalformedCase{"IntegerWidthZero", Entry("k", 2, "")},
                                           MalformedCase{"IntegerWidthThree", Entry("k", 2, "abc")},
                                           MalformedCase{"IntegerWidthSixteen", Entry("k", 2, std::string(16, 'x'))}),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(SimpleSerializationTest, ADecodeReplacesThePreviousBlock)
{
    CSimpleSerialization decoder;
    const std::string strGood = Entry("k", 1, "v");
    decoder.Deserialization(strGood.data(), static_cast<int>(strGood.size()));
    // One byte is half a key length, so this decode fails; the entry from the earlier block must
    // be gone as well.
    decoder.Deserialization("\x01", 1);
    std::string strValue;
    EXPECT_FALSE(decoder.GetString("k", strValue));
}

TEST(SimpleSerializationTest, NoBytesOrANegativeCountDecodeToNothing)
{
    CSimpleSerialization decoder;
    // A null pointer gives an empty result even with a positive count, so the count alone must not
    // lead to a read.
    decoder.Deserialization(nullptr, 10);
    decoder.Deserialization("abc", -1);
    decoder.Deserialization("abc", 0);
    EXPECT_EQ(decoder.Serialization(), "");
}

TEST(SimpleSerializationTest, TheEncoderAddsNoEntryThatCouldNotBeReadBack)
{
    CSimpleSerialization encoder;
    // Each add below is dropped without an error, so a caller notices it only by the missing
    // entry.
    encoder.AddString("", "v");
    encoder.AddInteger("", 4, 1);
    // Only the widths 1, 2, 4 and 8 can be decoded, so 3, 0 and -4 are turned away when the entry
    // is added.
    encoder.AddInteger("w", 3, 1);
    encoder.AddInteger("w", 0, 1);
    encoder.AddInteger("w", -4, 1);
    // The key length field has two bytes and ends at 65535. A length of 70000 would wrap to 4464,
    // and the rest of the key would be read as the kind and the value.
    encoder.AddString(std::string(70000, 'k'), "v");
    EXPECT_EQ(encoder.Serialization(), "");
}

}  // namespace
