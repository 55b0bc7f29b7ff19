// The list query over the real endpoint: the server hands it to the installed
// handler and carries the answer back, or refuses it; and a connection's traffic
// as the peer record counts it.
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

std::mutex g_queryMutex;
std::vector<std::pair<void*, std::string>> g_vecQuery;

// Answers at once with the name asked for and a line of its own.
void AnswerQuery(void* pConnId, const char* pArg, int nLen)
{
    const std::string strArg(pArg, static_cast<size_t>(nLen));
    {
        std::lock_guard<std::mutex> lock(g_queryMutex);
        g_vecQuery.emplace_back(pConnId, strArg);
    }
    const std::string strAnswer = "{\"asked\":\"" + strArg + "\"}\n";
    IpcServerSendQueryReply(pConnId, strAnswer.data(), static_cast<int>(strAnswer.size()));
}

class ServerQueryTest : public ServerTest {
protected:
    void TearDown() override
    {
        SetServerQueryCallback(nullptr);
        std::lock_guard<std::mutex> lock(g_queryMutex);
        g_vecQuery.clear();
        ServerTest::TearDown();
    }
};

TEST_F(ServerQueryTest, TheHandlersAnswerReachesTheAsker)
{
    SetServerQueryCallback(AnswerQuery);
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pConnId = ConnectClient(client, "alpha", inbox);
    std::string strText;
    ASSERT_EQ(client.Query("beta", kConnectTimeoutMs, strText), 0);
    EXPECT_EQ(strText, "{\"asked\":\"beta\"}\n");
    ASSERT_EQ(client.Query("", kConnectTimeoutMs, strText), 0);
    EXPECT_EQ(strText, "{\"asked\":\"\"}\n");
    std::lock_guard<std::mutex> lock(g_queryMutex);
    EXPECT_EQ(g_vecQuery, (std::vector<std::pair<void*, std::string>>{{pConnId, "beta"}, {pConnId, ""}}));
    // The query is no data of the core's: only the connect callback came.
    EXPECT_EQ(Events().Count(), 1u);
}

TEST_F(ServerQueryTest, WithoutAHandlerTheQueryIsRefused)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    std::string strText;
    EXPECT_EQ(client.Query("", kConnectTimeoutMs, strText), EACCES);
    EXPECT_EQ(strText, "this hub answers no list queries");
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(ServerQueryTest, AnAnswerOverTheFrameCapIsRefusedToTheAsker)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "64");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    SetServerQueryCallback([](void* pConnId, const char*, int) {
        const std::string strLong(64, 'x');
        IpcServerSendQueryReply(pConnId, strLong.data(), static_cast<int>(strLong.size()));
    });
    std::string strText;
    EXPECT_EQ(client.Query("", kConnectTimeoutMs, strText), EACCES);
    EXPECT_EQ(strText, "the list is larger than the frame cap");
    EXPECT_NE(IpcServerSendQueryReply(reinterpret_cast<void*>(uintptr_t{999999}), "x", 1), 0);
}

// Under a small cap (the WELCOME must still fit) the refusal is cut, never over it.
TEST_F(ServerQueryTest, ARefusalIsCutToTheFrameCap)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "16");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    std::string strText;
    EXPECT_EQ(client.Query("", kConnectTimeoutMs, strText), EACCES);
    EXPECT_EQ(strText, "this hub answer");
}

TEST_F(ServerQueryTest, ThePeerRecordCountsSendsRefusalsAndQueuedBytes)
{
    SetEnv("NORVA_IPC_MAX_FRAME", "64");
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pConnId = ConnectClient(client, "alpha", inbox);
    ASSERT_EQ(IpsServerSendData(pConnId, "one", 3), 0);
    ASSERT_EQ(IpsServerSendData(pConnId, "two", 3), 0);
    const std::string strOverCap(65, 'x');
    ASSERT_NE(IpsServerSendData(pConnId, strOverCap.data(), static_cast<int>(strOverCap.size())), 0);
    // Without a policy every check passes and nothing is withheld.
    EXPECT_EQ(IpcServerMayReceive(pConnId, "T", 1), 1);
    EXPECT_EQ(IpcServerMaySend(pConnId, "T", 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 2; }));
    IpcPeerInfo info{};
    ASSERT_EQ(IpcServerGetPeerInfo(pConnId, &info), 0);
    EXPECT_EQ(info.nSent, 2u);
    EXPECT_EQ(info.nRefused, 1u);
    EXPECT_EQ(info.nWithheld, 0u);
    EXPECT_EQ(info.nQueuedBytes, 0u);
}

}  // namespace
}  // namespace test
}  // namespace norva
