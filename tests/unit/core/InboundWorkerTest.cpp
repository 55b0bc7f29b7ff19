// The inbound path end to end through the worker's ticks: bytes from one
// connection reach a virtual client and, as sent bytes, another connection.
#include "CoreFixture.h"
#include "InboundSupport.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "platform/KsuIpc.h"

#include <gtest/gtest.h>

#include <string>

namespace norva {
namespace test {
namespace {

using fake::ConnId;

class InboundWorkerTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        StartWithoutWorker();
        ASSERT_TRUE(Core().RegVirtualClient(&m_virtual));
        Transport().Connect(ConnId(1), "A");
        Transport().Connect(ConnId(2), "B");
        // A connected client starts with a white list of its own; both ask for every type used here.
        const std::string strRequest =
            R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":["X","E","t1","t2","t3"]})";
        Transport().Register(ConnId(1), strRequest);
        Transport().Register(ConnId(2), strRequest);
    }
    std::vector<fake::SentBlock> SentTo(uintptr_t nId)
    {
        std::vector<fake::SentBlock> vecFound;
        for (const fake::SentBlock& block : Transport().Sent()) {
            if (block.pConnId == ConnId(nId)) {
                vecFound.push_back(block);
            }
        }
        return vecFound;
    }

    // Outlives the core, which the fixture removes at tear-down.
    CRecordingClient m_virtual{"virtual"};
};

TEST_F(InboundWorkerTest, PlainDataReachesTheOtherClientsInOneTick)
{
    const std::string strText = R"({"type":"X","data":"d"})";
    Transport().Data(ConnId(1), strText);
    RunTicks(1);

    ASSERT_EQ(m_virtual.vecMsg.size(), 1u);
    EXPECT_EQ(m_virtual.vecMsg[0].strSrcClient, "A");
    EXPECT_EQ(m_virtual.vecMsg[0].strType, "X");
    EXPECT_EQ(m_virtual.vecMsg[0].strData, strText);
    const std::vector<fake::SentBlock> vecToB = SentTo(2);
    ASSERT_EQ(vecToB.size(), 1u);
    EXPECT_EQ(vecToB[0].strBytes, strText);
    EXPECT_TRUE(SentTo(1).empty());
    const std::map<std::string, std::string> mapInfo = Report();
    EXPECT_EQ(mapInfo.count("ipc_raw_msg_buff_count"), 0u);
    EXPECT_EQ(mapInfo.count("ipc_msg_buff_count"), 0u);
}

TEST_F(InboundWorkerTest, ExtendedFrameReachesTheOtherClients)
{
    CSimpleSerialization block;
    block.AddString("type", "E");
    block.AddInteger("prio", 4, 5);
    Transport().DataEx(ConnId(2), DataExFrame(block.Serialization(), "payload"));
    RunTicks(1);

    ASSERT_EQ(m_virtual.vecMsg.size(), 1u);
    const IpcMsgInfo& msg = m_virtual.vecMsg[0];
    EXPECT_EQ(msg.strSrcClient, "B");
    EXPECT_EQ(msg.strType, "E");
    EXPECT_EQ(msg.strData, "payload");
    EXPECT_EQ(msg.nPrio, 5);
    EXPECT_TRUE(msg.bDataEx);
    EXPECT_EQ(SentTo(1).size(), 1u);
    EXPECT_TRUE(SentTo(2).empty());
}

// One record per tick: a burst drains over as many ticks, in order.
TEST_F(InboundWorkerTest, OneRecordPerTick)
{
    for (const char* pszType : {"t1", "t2", "t3"}) {
        Transport().Data(ConnId(1), std::string(R"({"type":")") + pszType + R"("})");
    }
    RunTicks(2);
    EXPECT_EQ(m_virtual.vecMsg.size(), 2u);
    EXPECT_EQ(ReportValue("ipc_raw_msg_buff_count"), 1u);
    RunTicks(1);
    ASSERT_EQ(m_virtual.vecMsg.size(), 3u);
    EXPECT_EQ(m_virtual.vecMsg[2].strType, "t3");
    EXPECT_EQ(SentTo(2).size(), 3u);
}

}  // namespace
}  // namespace test
}  // namespace norva
