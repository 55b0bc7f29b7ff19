// The payloads clients write, byte by byte, and what the readers make of them.
#include "norvaProtocol/DataExFrame.h"
#include "norvaProtocol/RegisterPayload.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "norvaProtocol/Wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ksu;

TEST(PayloadEncodingTest, BuildsARegistrationRequest)
{
    // A qps of -1 leaves the key out, while 0 is a real value and is written. Booleans become 1 or
    // 0, and the quote inside a type name is escaped.
    EXPECT_EQ(EncodeRegisterRequest(true, false, {"a"}, {"t1", "t\"2"}, -1),
              R"({"is_black":1,"is_reg":0,"client_list":["a"],"type_list":["t1","t\"2"]})");
    EXPECT_EQ(EncodeRegisterRequest(false, true, {}, {}, 0),
              R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":0})");
}

TEST(PayloadEncodingTest, BuildsAnExtendedDataFrame)
{
    const std::string strFrame = EncodeDataEx(DataExFields{"T_SCAN", -3, "obj", true}, std::string("da\0ta", 5));
    ASSERT_GE(strFrame.size(), 16u);
    // The frame is a 16 byte header, then a serialized block of nBlockLen bytes, then the raw data
    // up to the end. The data has no length field of its own, so its size follows from the other
    // two.
    const DataExHeader header = ReadDataExHeader(strFrame.data());
    const int32_t nBlock = header.nBlockLen;
    EXPECT_EQ(header.nVersion, 1);
    EXPECT_EQ(header.nSecondLen, 16);
    EXPECT_EQ(header.nReserved, 0);
    // This must hold before the steps below use nBlock as an offset and a length.
    ASSERT_EQ(strFrame.size(), 16u + static_cast<size_t>(nBlock) + 5);
    EXPECT_EQ(strFrame.substr(16 + static_cast<size_t>(nBlock)), std::string("da\0ta", 5));

    CSimpleSerialization block;
    block.Deserialization(strFrame.data() + 16, nBlock);
    std::string strValue;
    int32_t nPrio = 0;
    bool bIpcMsg = false;
    EXPECT_TRUE(block.GetString("type", strValue));
    EXPECT_EQ(strValue, "T_SCAN");
    EXPECT_TRUE(block.GetString("obj_id", strValue));
    EXPECT_EQ(strValue, "obj");
    EXPECT_TRUE(block.GetMemberForInteger("prio", 4, &nPrio));
    EXPECT_EQ(nPrio, -3);
    // The flag is stored as an integer entry one byte wide, and the lookup has to name that width.
    EXPECT_TRUE(block.GetMemberForInteger("ipc_msg", 1, &bIpcMsg));
    EXPECT_TRUE(bIpcMsg);
}

TEST(PayloadEncodingTest, LeavesOutAnEmptyObjectIdAndAFalseIpcFlag)
{
    const std::string strFrame = EncodeDataEx(DataExFields{"T", 2, "", false}, "");
    CSimpleSerialization block;
    block.Deserialization(strFrame.data() + 16, ReadDataExHeader(strFrame.data()).nBlockLen);
    std::string strValue = "unchanged";
    uint8_t nFlag = 9;
    // Both values start at something the encoder would not write, and the lookups return false
    // because the entries are absent, not because they are empty or zero.
    EXPECT_FALSE(block.GetString("obj_id", strValue));
    EXPECT_FALSE(block.GetMemberForInteger("ipc_msg", 1, &nFlag));
    // Without data the frame ends where the block ends.
    EXPECT_EQ(strFrame.size(), 16u + static_cast<size_t>(ReadDataExHeader(strFrame.data()).nBlockLen));
}

struct DataExRoundTrip {
    const char* pszName;
    DataExFields fields;
    std::string strData;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const DataExRoundTrip& testCase, std::ostream* pOut) { *pOut << testCase.pszName; }

class DataExRoundTripTest : public ::testing::TestWithParam<DataExRoundTrip> {};

// A reader that starts from other defaults sees every field the writer wrote.
TEST_P(DataExRoundTripTest, ReadsBackWhatWasWritten)
{
    const DataExRoundTrip& test = GetParam();
    const std::string strPayload = EncodeDataEx(test.fields, test.strData);
    // The encoder leaves out an empty object id and a false flag, so those two start at exactly
    // these values; a field missing from the frame then still compares equal.
    DataExFields read{"", 2, "", false};
    size_t nDataAt = 0;
    ASSERT_EQ(DecodeDataEx(strPayload.data(), strPayload.size(), read, nDataAt), DATAEX_OK);
    EXPECT_EQ(read.strType, test.fields.strType);
    EXPECT_EQ(read.nPrio, test.fields.nPrio);
    EXPECT_EQ(read.strObjId, test.fields.strObjId);
    EXPECT_EQ(read.bIpcMsg, test.fields.bIpcMsg);
    // nDataAt is the offset of the data. With no data it equals the payload size, where substr
    // gives an empty string.
    EXPECT_EQ(strPayload.substr(nDataAt), test.strData);
}

// The cases cover both ends of the int32 range for the priority, and types and data holding zero
// bytes or bytes above 0x7F, which only a length-counted encoding keeps.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DataExRoundTripTest,
    ::testing::Values(DataExRoundTrip{"AllFields", {"T_SCAN", -3, "obj", true}, std::string("da\0ta", 5)},
                      DataExRoundTrip{"NoData", {"T", 7, "", false}, ""},
                      DataExRoundTrip{"ExtremePrios", {"T", INT32_MIN, "o", false}, "d"},
                      DataExRoundTrip{"BinaryType", {std::string("\xff\0t", 3), INT32_MAX, "", true}, "\xe9"}),
    [](const ::testing::TestParamInfo<DataExRoundTrip>& info) { return std::string(info.param.pszName); });

TEST(PayloadEncodingTest, AWelcomeCarriesTheCapInItsTailAndAPlainOneReadsAsAnOldHub)
{
    // The version has a zero byte inside it, so the reader cannot take the first zero byte as the
    // end of the version.
    const std::string strWelcome = BuildWelcome(std::string("v1\0x", 4), 4194304);
    const WelcomeInfo info = ReadWelcome(strWelcome.data(), strWelcome.size());
    EXPECT_EQ(info.strVersion, std::string("v1\0x", 4));
    EXPECT_EQ(info.nMaxPayload, 4194304u);

    // The last string has a zero byte and binary bytes near its end but does not count as a tail,
    // so all nine bytes come back as the version. A cap of 0 means that none was announced.
    for (const std::string& strOld : {std::string("1.0.0"), std::string(), std::string("abc\0\x02\0\0\0\0", 9)}) {
        const WelcomeInfo old = ReadWelcome(strOld.data(), strOld.size());
        EXPECT_EQ(old.strVersion, strOld);
        EXPECT_EQ(old.nMaxPayload, 0u);
    }
}

}  // namespace
