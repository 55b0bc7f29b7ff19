/*
 * Checks what each kind of receiver gets from one message: an IPC client gets bytes through an
 * item in an IpcSendBatch, a virtual client gets a direct call and adds nothing to the batch. Some
 * tests call PackMsg for a chosen client and read the batch, which shows the packing step alone.
 * The others send through the core, run DispatchAll where messages are queued, and read what the
 * fake transport and the recording clients were given. Packing and sending are separate steps, so
 * an item with empty bytes can sit in a batch and still never reach the transport.
 */
#include "RoutingFixture.h"

#include "LogLines.h"

namespace norva {
namespace test {
namespace {

using OutboundPackTest = RoutingTest;

IpcMsgInfoEx Message(const std::string& strType, const std::string& strData, const std::string& strRaw = "",
                     bool bDataEx = false)
{
    IpcMsgInfoEx msg;
    msg.strSrcClient = "src";
    msg.strType = strType;
    msg.strData = strData;
    msg.strRawData = strRaw;
    msg.bDataEx = bDataEx;
    return msg;
}

// One row of the wire-form table: the receiver's name, the message, and the exact bytes expected.
// pszWhy is streamed into each check, so a failure names its row.
struct WireCase {
    const char* pszWhy;
    std::string strClient;
    IpcMsgInfoEx msg;
    std::string strBytes;
};

const std::string kEnvelope = R"({"type":"X","data":"d"})";
// The nested form wraps the data in an object of its own under "data". Here "d" is not JSON and
// stays a string; the last test in this file shows JSON data embedded as an object.
const std::string kNested = R"({"type":"X","data":{"data":"d"}})";
// The length must be given: 3 + 1 + 5 = 9 bytes. Built from the literal alone, the string would
// end at the NUL and hold just "raw".
const std::string kRawWithNul("raw\0bytes", 9);

TEST_F(OutboundPackTest, AnIpcClientGetsTheFirstWireFormThatApplies)
{
    // Raw bytes win over both built forms. Without them, the nested form needs three things
    // together: the name Brannoxet, bDataEx set, and a type other than T_MSG_LOCAL_SCAN. The last
    // four rows each break one of these or none, and a broken one falls back to the envelope.
    const WireCase kCases[] = {
        {"ordinary client", "plain", Message("X", "d"), kEnvelope},
        {"ready-made bytes unchanged", "plain", Message("X", "d", kRawWithNul), kRawWithNul},
        {"ready-made bytes beat the nested form", "Brannoxet", Message("X", "d", "raw", true), "raw"},
        {"extended data to Brannoxet", "Brannoxet", Message("X", "d", "", true), kNested},
        {"local scan to Brannoxet", "Brannoxet", Message("T_MSG_LOCAL_SCAN", "d", "", true),
         R"({"type":"T_MSG_LOCAL_SCAN","data":"d"})"},
        {"plain data to Brannoxet", "Brannoxet", Message("X", "d"), kEnvelope},
        {"extended data to another client", "plain", Message("X", "d", "", true), kEnvelope},
    };
    uintptr_t nId = 0;
    for (const WireCase& row : kCases) {
        // Every row gets a connection number of its own, so the pConnId check below proves that
        // the item belongs to this row's client.
        CIpcClientPriIntf* pClient = AddConnectedClient(++nId, row.strClient);
        IpcSendBatch batch;
        Core().PackMsg(pClient, row.msg, batch, ReceiverFaults::kContain);
        ASSERT_EQ(batch.vecItem.size(), 1u) << row.pszWhy;
        EXPECT_EQ(batch.vecItem[0].pConnId, fake::ConnId(nId)) << row.pszWhy;
        EXPECT_EQ(*batch.vecItem[0].pPacked, row.strBytes) << row.pszWhy;
    }
    EXPECT_TRUE(Log().AtLine(norva::kLinePackedEmpty).empty());
}

// One copy of each form per message, however many receivers get it.
TEST_F(OutboundPackTest, TheReceiversOfOneFormShareItsBytes)
{
    const char* const kClients[] = {"plain", "Brannoxet", "other", "Brannoxet"};
    std::vector<CIpcClientPriIntf*> vecClient;
    for (const char* pszClient : kClients) {
        vecClient.push_back(AddConnectedClient(vecClient.size() + 1, pszClient));
    }
    IpcSendBatch batch;
    for (CIpcClientPriIntf* pClient : vecClient) {
        // Each call gets a new temporary message that is gone before the checks run, so the built
        // forms read below cannot live in it. What the four calls have in common is the batch.
        Core().PackMsg(pClient, Message("X", "d", "", true), batch, ReceiverFaults::kContain);
    }
    ASSERT_EQ(batch.vecItem.size(), 4u);
    EXPECT_EQ(*batch.vecItem[0].pPacked, kEnvelope);
    EXPECT_EQ(*batch.vecItem[1].pPacked, kNested);
    // This compares the pointers, not the text: equal pointers mean the envelope was built once
    // and both items refer to the same string.
    EXPECT_EQ(batch.vecItem[2].pPacked, batch.vecItem[0].pPacked);
    EXPECT_EQ(batch.vecItem[3].pPacked, batch.vecItem[1].pPacked);
}

// A connected client and a virtual client share the name here. The virtual one receives all three
// messages, two queued and one direct, while connection 1 gets no bytes and no line about an empty
// pack is logged.
TEST_F(OutboundPackTest, TessamerindGetsNothingOverTheTransportButAsAVirtualClientAsUsual)
{
    AddConnectedClient(1, "Tessamerind");
    CRecordingClient& host = AddVirtual("Tessamerind");
    Core().SendIpcMsg("src", "T", "d");
    Core().SendIpcMsg("src", "raw");
    DispatchAll();
    // The direct write still answers true, although the connected client of that name is left out.
    EXPECT_TRUE(Core().WriteToClient("src", "Tessamerind", "direct"));
    EXPECT_TRUE(Transport().Sent().empty());
    EXPECT_EQ(host.vecMsg.size(), 3u);
    EXPECT_TRUE(Log().AtLine(norva::kLinePackedEmpty).empty());
}

// With a limit of 1, the first write passes the limit and is then withheld because of the name,
// and the second is dropped by the limit. The drop count of 1 proves the order: if the name were
// checked first, neither write would reach the limit and the count would be 0.
TEST_F(OutboundPackTest, TheRateLimitComesBeforeTheTessamerindRule)
{
    CIpcClientPriIntf* pClient = AddConnectedClient(1, "Tessamerind");
    pClient->nQps = 1;
    RunTicks(500);
    Core().WriteToClient("src", "Tessamerind", "T", "one");
    Core().WriteToClient("src", "Tessamerind", "T", "two");
    DispatchAll();
    EXPECT_EQ(ReportValue("ipc_msg_drop_by_qps"), 1u);
    EXPECT_TRUE(Transport().Sent().empty());
}

// Two messages for two IPC clients give four log lines, one per receiver even though the cause is
// the same. The counts stay at zero because nothing was offered to the transport, and the virtual
// client still gets both messages.
TEST_F(OutboundPackTest, NoBytesForAnEmptyTypeOrDataAndOneLinePerIpcReceiver)
{
    AddConnectedClient(1, "a");
    AddConnectedClient(2, "b");
    CRecordingClient& host = AddVirtual("host");
    Core().SendIpcMsg("src", "", "");
    Core().SendIpcMsg("src", "T", "");
    DispatchAll();

    EXPECT_TRUE(Transport().Sent().empty());
    EXPECT_EQ(TakeSendCounts(), (SendCounts{0, 0}));
    std::vector<std::string> vecTexts;
    for (const ksu::LogRecord& record : Log().AtLine(norva::kLinePackedEmpty)) {
        EXPECT_EQ(record.nLevel, 3);
        vecTexts.push_back(record.strText);
    }
    EXPECT_EQ(vecTexts, (std::vector<std::string>{"packed ipc message is empty, message type is ",
                                                  "packed ipc message is empty, message type is ",
                                                  "packed ipc message is empty, message type is T",
                                                  "packed ipc message is empty, message type is T"}));
    EXPECT_EQ(host.vecMsg.size(), 2u);
}

// With empty data the nested form comes out empty rather than as a wrapper around nothing. The
// item stays in the batch, and SendPackedMsg passes over it and still returns true.
TEST_F(OutboundPackTest, AnEmptyNestedResultIsLoggedLikeAnEmptyEnvelope)
{
    CIpcClientPriIntf* pClient = AddConnectedClient(1, "Brannoxet");
    IpcSendBatch batch;
    Core().PackMsg(pClient, Message("X", "", "", true), batch, ReceiverFaults::kContain);
    ASSERT_EQ(batch.vecItem.size(), 1u);
    EXPECT_TRUE(batch.vecItem[0].pPacked->empty());
    EXPECT_EQ(Log().Count("packed ipc message is empty, message type is X"), 1u);
    EXPECT_TRUE(Core().SendPackedMsg(batch));
    EXPECT_TRUE(Transport().Sent().empty());
}

TEST_F(OutboundPackTest, AVirtualClientIsCalledByDataType)
{
    CRecordingClient& host = AddVirtual("host");
    // The raw bytes are set on purpose: with the data type left at its default, the client is
    // still called with the message record and not with the bytes.
    IpcMsgInfoEx msg = Message("T", "d", "raw");
    msg.strObjId = "obj";
    msg.nPrio = 7;
    IpcSendBatch batch;
    Core().PackMsg(&host, msg, batch, ReceiverFaults::kContain);
    ASSERT_EQ(host.vecMsg.size(), 1u);
    EXPECT_EQ(host.vecMsg[0].strSrcClient, "src");
    EXPECT_EQ(host.vecMsg[0].strType, "T");
    EXPECT_EQ(host.vecMsg[0].strData, "d");
    EXPECT_EQ(host.vecMsg[0].strObjId, "obj");
    EXPECT_EQ(host.vecMsg[0].nPrio, 7);

    // Another data type switches the same client to the call that takes a type and bytes, and
    // those bytes come from strRawData.
    msg.nDataType = 5;
    Core().PackMsg(&host, msg, batch, ReceiverFaults::kContain);
    // With the raw bytes gone the client is still called, with an empty string. strData still
    // holds "d", so there is no fallback to it.
    msg.strRawData.clear();
    Core().PackMsg(&host, msg, batch, ReceiverFaults::kContain);
    ASSERT_EQ(host.vecData.size(), 2u);
    EXPECT_EQ(host.vecData[0].nDataType, 5u);
    EXPECT_EQ(host.vecData[0].strBytes, "raw");
    EXPECT_EQ(host.vecData[1].strBytes, "");
    EXPECT_TRUE(batch.vecItem.empty());
    // A null client is accepted and adds no item.
    Core().PackMsg(nullptr, msg, batch, ReceiverFaults::kContain);
    EXPECT_TRUE(batch.vecItem.empty());
}

// bIpcMsg takes virtual clients out of an unaddressed message, both for records and for bytes,
// which is why both vectors are checked.
TEST_F(OutboundPackTest, AnIpcOnlyMessageSkipsVirtualClientsButReachesIpcClients)
{
    CRecordingClient& host = AddVirtual("host");
    AddConnectedClient(1, "ipc");
    IpcMsgInfoEx msg = Message("T", "d");
    msg.bIpcMsg = true;
    Core().PushMsg(msg);
    DispatchAll();
    EXPECT_TRUE(host.vecMsg.empty() && host.vecData.empty());
    EXPECT_EQ(SentTo(1), std::vector<std::string>{R"({"type":"T","data":"d"})"});
}

// The same data takes two shapes. In the nested form the JSON text is embedded as an object, while
// the envelope carries it as a string, so its quotes are escaped.
TEST_F(OutboundPackTest, ExtendedDataReachesBrannoxetNestedAndOthersInTheEnvelope)
{
    AddConnectedClient(1, "Brannoxet");
    AddConnectedClient(2, "other");
    IpcMsgInfoEx msg = Message("X", R"({"k":"v"})", "", true);
    Core().PushMsg(msg);
    DispatchAll();
    EXPECT_EQ(SentTo(1), std::vector<std::string>{R"({"type":"X","data":{"data":{"k":"v"}}})"});
    EXPECT_EQ(SentTo(2), std::vector<std::string>{R"({"type":"X","data":"{\"k\":\"v\"}"})"});
}

}  // namespace
}  // namespace test
}  // namespace norva
