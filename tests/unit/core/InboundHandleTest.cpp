// Inbound handling: a block taken from the raw queue becomes a queued message,
// or is dropped and counted.
#include "CoreFixture.h"
#include "InboundSupport.h"
#include "JsonTypeCases.h"
#include "QueueReader.h"
#include "outbound/JsonEnvelope.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "platform/KsuIpc.h"
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

using namespace std::string_literals;

class InboundHandleTest : public CoreTest {
protected:
    std::vector<QueuedMsg> Queued() { return TakeQueued(Core()); }
};

TEST_F(InboundHandleTest, PlainDataIsQueuedWithItsTypeOrAnEmptyOne)
{
    for (const JsonTypeCase& test : JsonTypeCases()) {
        SCOPED_TRACE(test.pszName);
        Core().HandleIpcData(test.strText, IPC_RAW_KIND_DATA, "sender", nullptr);
        const std::vector<QueuedMsg> vecQueued = Queued();
        ASSERT_EQ(vecQueued.size(), 1u);
        // Addressed to no one, for virtual clients too, as a message record.
        const QueuedMsg& queued = vecQueued[0];
        ASSERT_TRUE(queued.bCalled);
        EXPECT_EQ(queued.nDataType, 2u);
        const IpcMsgInfo& msg = queued.msg;
        EXPECT_EQ(msg.strSrcClient, "sender");
        EXPECT_EQ(msg.strType, test.strType);
        EXPECT_EQ(msg.strData, test.strText);
        EXPECT_FALSE(msg.bDataEx);
        EXPECT_EQ(msg.nPrio, 2);
        EXPECT_TRUE(msg.strObjId.empty());
        // IPC clients get the bytes as they came.
        EXPECT_TRUE(queued.bSent);
        EXPECT_EQ(queued.strSentBytes, test.strText);
    }
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
}

TEST_F(InboundHandleTest, ExtendedFrameIsQueuedWithItsKeys)
{
    CSimpleSerialization block;
    block.AddString("type", "T");
    block.AddInteger("prio", 4, 9);
    block.AddString("obj_id", "o");
    CSimpleSerialization ipcOnly;
    ipcOnly.AddString("type", "T");
    ipcOnly.AddInteger("ipc_msg", 1, 1);
    const std::string strData = "\0\xff"s;
    Core().HandleIpcData(DataExFrame(block.Serialization(), strData), IPC_RAW_KIND_DATA_EX, "sender", nullptr);
    Core().HandleIpcData(DataExFrame(ipcOnly.Serialization(), strData), IPC_RAW_KIND_DATA_EX, "sender", nullptr);

    const std::vector<QueuedMsg> vecQueued = Queued();
    ASSERT_EQ(vecQueued.size(), 2u);
    ASSERT_TRUE(vecQueued[0].bCalled);
    const IpcMsgInfo& msg = vecQueued[0].msg;
    EXPECT_EQ(msg.strSrcClient, "sender");
    EXPECT_EQ(msg.strType, "T");
    EXPECT_EQ(msg.strData, strData);
    EXPECT_EQ(msg.nPrio, 9);
    EXPECT_TRUE(msg.bDataEx);
    EXPECT_EQ(msg.strObjId, "o");
    // No raw bytes are kept: IPC clients get the envelope of type and data.
    EXPECT_EQ(vecQueued[0].strSentBytes, BuildJsonMsg("T", strData));
    // The ipc_msg key keeps it from virtual clients.
    EXPECT_FALSE(vecQueued[1].bCalled);
    EXPECT_EQ(vecQueued[1].strSentBytes, BuildJsonMsg("T", strData));
}

struct RejectCase {
    const char* pszName;
    std::string strFrame;
    uint64_t nCode;
};

// The failure code is the count, and the first flag is false: unlike every
// other counter of the library.
TEST_F(InboundHandleTest, RejectedFrameIsCountedByItsCode)
{
    CSimpleSerialization typed;
    typed.AddString("type", "T");
    const std::string strBlock = typed.Serialization();
    const int32_t nBlockLen = static_cast<int32_t>(strBlock.size());
    CSimpleSerialization untyped;
    untyped.AddString("type", "");
    const std::vector<RejectCase> vecCase = {
        {"version 2", DataExFrame(2, nBlockLen, 16, strBlock, "d"), 1},
        {"10 bytes", std::string(10, '\0'), 2},
        {"K past the end", DataExFrame(1, nBlockLen + 5, 16, strBlock, "d"), 2},
        {"empty type", DataExFrame(untyped.Serialization(), "d"), 3},
        {"no type", DataExFrame("\x01\x00k\x01\x01\x00\x00\x00v"s, "d"), 3},
    };
    for (const RejectCase& test : vecCase) {
        SCOPED_TRACE(test.pszName);
        CMtIntf::ResetExceptions();
        Log().Clear();
        Core().HandleIpcData(test.strFrame, IPC_RAW_KIND_DATA_EX, "sender", nullptr);
        EXPECT_TRUE(Queued().empty());
        EXPECT_EQ(CMtIntf::ExceptionTotals(), (std::map<std::string, uint64_t>{{"parse_dataex_fail", test.nCode}}));
        const CMtIntf::ExceptionFlags flags = CMtIntf::ExceptionFlagsByName()["parse_dataex_fail"];
        EXPECT_FALSE(flags.bFlag1);
        EXPECT_TRUE(flags.bFlag2);
        EXPECT_TRUE(Log().Records().empty());
    }
}

TEST_F(InboundHandleTest, EmptyDataIsDroppedSilently)
{
    Core().HandleIpcData("", IPC_RAW_KIND_DATA, "sender", nullptr);
    Core().HandleIpcData("", IPC_RAW_KIND_DATA_EX, "sender", nullptr);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
    EXPECT_TRUE(Log().Records().empty());
}

// A text this deep would take the worker down with a recursive parser.
TEST_F(InboundHandleTest, DeeplyNestedPlainDataIsQueuedWithAnEmptyType)
{
    const std::string strText = std::string(1 << 20, '[');
    Core().HandleIpcData(strText, IPC_RAW_KIND_DATA, "sender", nullptr);
    const std::vector<QueuedMsg> vecQueued = Queued();
    ASSERT_EQ(vecQueued.size(), 1u);
    EXPECT_EQ(vecQueued[0].msg.strType, "");
    EXPECT_EQ(vecQueued[0].strSentBytes.size(), strText.size());
}

}  // namespace
}  // namespace test
}  // namespace norva
