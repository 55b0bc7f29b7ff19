/*
 * Checks the registration text and the extended data frame that the static builders of CIpcClient
 * produce, with no connection involved. The frame's header fields are read at fixed offsets from
 * the raw bytes, so a change of layout shows up here. After the 16 byte header come the serialized
 * block and then the data.
 */
#include "ksuIpc/IpcClient.h"
#include "norvaProtocol/SimpleSerialization.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ksu::CIpcClient;

// Copies the bytes because the offset need not be aligned for an int32_t. The caller makes sure
// that four bytes exist at nOffset.
int32_t Int32At(const std::string& strFrame, size_t nOffset)
{
    int32_t nValue = 0;
    std::memcpy(&nValue, strFrame.data() + nOffset, 4);
    return nValue;
}

TEST(ClientMessagesTest, BuildsARegistrationRequest)
{
    // A negative qps leaves the key out, while 0 is written.
    EXPECT_EQ(CIpcClient::BuildRegisterRequest(true, false, {"a"}, {"t1", "t\"2"}, -1),
              R"({"is_black":1,"is_reg":0,"client_list":["a"],"type_list":["t1","t\"2"]})");
    EXPECT_EQ(CIpcClient::BuildRegisterRequest(false, true, {}, {}, 0),
              R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[],"qps":0})");
}

TEST(ClientMessagesTest, BuildsAnExtendedDataFrame)
{
    const std::string strFrame = CIpcClient::BuildDataExFrame("T_SCAN", std::string("da\0ta", 5), -3, "obj", true);
    ASSERT_GE(strFrame.size(), 16u);
    // The four header fields sit at offsets 0, 4, 8 and 12; the one at 4 is the length of the
    // block that starts at byte 16.
    const int32_t nBlock = Int32At(strFrame, 4);
    EXPECT_EQ(Int32At(strFrame, 0), 1);
    EXPECT_EQ(Int32At(strFrame, 8), 16);
    EXPECT_EQ(Int32At(strFrame, 12), 0);
    // Stops the test on a wrong block length, since substr and the decoder below would otherwise
    // work beyond the frame.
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
    EXPECT_TRUE(block.GetMemberForInteger("ipc_msg", 1, &bIpcMsg));
    EXPECT_TRUE(bIpcMsg);
}

TEST(ClientMessagesTest, LeavesOutAnEmptyObjectIdAndAFalseIpcFlag)
{
    const std::string strFrame = CIpcClient::BuildDataExFrame("T", "", 2, "", false);
    CSimpleSerialization block;
    block.Deserialization(strFrame.data() + 16, Int32At(strFrame, 4));
    std::string strValue = "unchanged";
    uint8_t nFlag = 9;
    // Each lookup must fail outright: an entry holding an empty string or a zero would return
    // true.
    EXPECT_FALSE(block.GetString("obj_id", strValue));
    EXPECT_FALSE(block.GetMemberForInteger("ipc_msg", 1, &nFlag));
    EXPECT_EQ(strFrame.size(), 16u + static_cast<size_t>(Int32At(strFrame, 4)));
}

}  // namespace
