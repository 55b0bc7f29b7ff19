// The core's side of the policy: a refused send is dropped before routing, a
// refused receiver is skipped after the delivery test, and the table is shown
// with the transport's view of each peer.
#include "RoutingFixture.h"

#include "LogLines.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "norvaProtocol/Wire.h"

namespace norva {
namespace test {
namespace {

using PolicyCheckTest = RoutingTest;

// Builds an extended frame: four 4-byte words, then the serialized block, then the payload. The
// block must be serialized first because the second word holds its size. The type travels in the
// block here, not in JSON text as in the plain messages, so the policy has to find it in another
// place. The length of strData is not written anywhere in the header.
std::string DataExFrame(const std::string& strType, const std::string& strData)
{
    CSimpleSerialization block;
    block.AddString("type", strType);
    const std::string strBlock = block.Serialization();
    std::string strFrame;
    ksu::AppendLe(strFrame, 1, 4);
    ksu::AppendLe(strFrame, strBlock.size(), 4);
    ksu::AppendLe(strFrame, 16, 4);
    ksu::AppendLe(strFrame, 0, 4);
    return strFrame + strBlock + strData;
}

// Looks the name up with find instead of indexing, and gives 0 for a name that was never counted.
// A test can therefore expect 0 without knowing whether the entry exists.
uint64_t Total(const std::string& strName)
{
    const std::map<std::string, uint64_t> mapTotal = CMtIntf::ExceptionTotals();
    const auto it = mapTotal.find(strName);
    return it == mapTotal.end() ? 0 : it->second;
}

TEST_F(PolicyCheckTest, ARefusedSendIsDroppedBeforeRoutingPlainAndExtended)
{
    AddConnectedClient(1, "sender");
    AddConnectedClient(2, "receiver");
    CRecordingClient& host = AddVirtual("host");
    std::vector<std::pair<void*, std::string>> vecAsked;
    // Records each question before answering it, so the test can check both who was asked about
    // and how often. Only T_CMD_STOP is refused.
    Transport().fnMaySend = [&](void* pConnId, const std::string& strType) {
        vecAsked.emplace_back(pConnId, strType);
        return strType != "T_CMD_STOP";
    };
    // Three inputs on one connection: a refused plain message, the same type in an extended frame,
    // and an allowed plain message that must still pass after the two refusals.
    Core().HandleIpcData(R"({"type":"T_CMD_STOP"})", IPC_RAW_KIND_DATA, "sender", fake::ConnId(1));
    Core().HandleIpcData(DataExFrame("T_CMD_STOP", "x"), IPC_RAW_KIND_DATA_EX, "sender", fake::ConnId(1));
    Core().HandleIpcData(R"({"type":"T_EVT"})", IPC_RAW_KIND_DATA, "sender", fake::ConnId(1));
    // Only T_EVT comes out of the queue. A count of 3 would mean that refused messages were queued
    // and dropped later, after routing had begun.
    EXPECT_EQ(DispatchAll(), 1u);
    EXPECT_EQ(SentTo(2), std::vector<std::string>{R"({"type":"T_EVT"})"});
    ASSERT_EQ(host.vecMsg.size(), 1u);
    EXPECT_EQ(vecAsked.size(), 3u);
    EXPECT_EQ(vecAsked[0], (std::pair<void*, std::string>{fake::ConnId(1), "T_CMD_STOP"}));
    // Both refusals are counted although only the first is logged, so the total and the number of
    // log lines differ on purpose.
    EXPECT_EQ(Total("ipc_send_refused"), 2u);
    // The first refusal and every thousandth are logged.
    ASSERT_EQ(Log().AtLine(kLineSendRefused).size(), 1u);
    EXPECT_EQ(Log().AtLine(kLineSendRefused)[0].strText,
              "policy: dropped a message of type T_CMD_STOP from sender (1 dropped)");
}

TEST_F(PolicyCheckTest, HostMessagesAreNotCheckedForSending)
{
    AddConnectedClient(1, "receiver");
    // This hook refuses everything. The delivery below therefore shows that SendIpcMsg does not
    // consult it, not that the policy happened to allow the type.
    Transport().fnMaySend = [](void*, const std::string&) { return false; };
    Core().SendIpcMsg("host", "T_CMD_STOP", "d");
    EXPECT_EQ(DispatchAll(), 1u);
    EXPECT_EQ(SentTo(1).size(), 1u);
    EXPECT_EQ(Total("ipc_send_refused"), 0u);
}

// Only receivers the delivery test lets through are asked and counted; virtual
// clients are never asked; a target name does not pass the policy.
TEST_F(PolicyCheckTest, ARefusedReceiverIsSkippedAndCountedWhateverTheTarget)
{
    AddConnectedClient(1, "ui");
    AddConnectedClient(2, "engine");
    CIpcClientPriIntf* pUninterested = AddConnectedClient(3, "other");
    // Puts the type on the black list of "other" (the last argument selects the black list). Its
    // delivery test fails for the credential messages, so the policy must not be asked about it
    // for them.
    Core().RegClientMsg(pUninterested, {"T_EVT_CREDENTIAL"}, {}, true, true);
    CRecordingClient& host = AddVirtual("host");
    // Refuses exactly one pair, connection 1 with T_EVT_CREDENTIAL. The same client still gets
    // other types, and other clients still get this type.
    Transport().fnMayReceive = [](void* pConnId, const std::string& strType) {
        return pConnId != fake::ConnId(1) || strType != "T_EVT_CREDENTIAL";
    };
    Core().SendIpcMsg("src", "T_EVT_CREDENTIAL", "secret");
    // Returns true although "ui" will be refused: the message is accepted into the queue, and the
    // receiver is checked only at dispatch.
    ASSERT_TRUE(Core().WriteToClient("src", "ui", "T_EVT_CREDENTIAL", "secret"));
    Core().SendIpcMsg("src", "T_EVT_OTHER", "d");
    // Counts messages taken from the queue, not deliveries: the second one is addressed to "ui"
    // alone, is refused there and reaches nobody, yet it counts.
    EXPECT_EQ(DispatchAll(), 3u);
    EXPECT_EQ(SentTo(1), std::vector<std::string>{R"({"type":"T_EVT_OTHER","data":"d"})"});
    EXPECT_EQ(SentTo(2).size(), 2u);
    // The host gets the first and third messages. The second names "ui" as its target, so the host
    // fails the delivery test for it.
    EXPECT_EQ(host.vecMsg.size(), 2u);
    // ui thrice, engine twice (the target is ui), other once (its black list).
    EXPECT_EQ(Transport().CountReceiveChecks(), 6u);
    EXPECT_EQ(Total("ipc_receive_refused"), 2u);
    ASSERT_EQ(Log().AtLine(kLineReceiveRefused).size(), 1u);
}

TEST_F(PolicyCheckTest, TheDirectWriteIsNotChecked)
{
    AddConnectedClient(1, "ui");
    Transport().fnMayReceive = [](void*, const std::string&) { return false; };
    // The overload with three arguments sends bytes without a type and does not go through the
    // queue, which is why the next line finds them without any DispatchAll. With no type there is
    // nothing to ask the policy about, and the hook that refuses everything is not called.
    EXPECT_TRUE(Core().WriteToClient("host", "ui", "raw"));
    EXPECT_EQ(SentTo(1), std::vector<std::string>{"raw"});
    EXPECT_EQ(Transport().CountReceiveChecks(), 0u);
}

TEST_F(PolicyCheckTest, TheSnapshotShowsEachClientWithItsPeer)
{
    ConnectIpc(1, "ui");
    // Set after the connection was made, so the snapshot must read the peer when it is taken and
    // not keep a copy from connect time. The lambda is called on the spot to fill in the counters
    // that MakePeer does not take.
    Transport().SetPeer(fake::ConnId(1), [] {
        IpcPeerInfo peer = fake::MakePeer(4321, 1000, 1001, 1767225600123ULL);
        peer.nQueuedBytes = 7;
        peer.nSent = 3;
        peer.nRefused = 2;
        peer.nWithheld = 1;
        return peer;
    }());
    Transport().Register(fake::ConnId(1), R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":["T"],"qps":5})");
    ConnectIpc(2, "gone");
    CRecordingClient& host = AddVirtual("host");
    ASSERT_TRUE(Core().RegClientMsg(&host, {}, {"ui"}, true, true));

    const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
    ASSERT_EQ(vecClient.size(), 3u);
    const IpcClientSnapshot& ui = vecClient[0];
    EXPECT_EQ(ui.strName, "ui");
    EXPECT_FALSE(ui.bVirtual);
    EXPECT_EQ(ui.nConnId, 1u);
    EXPECT_EQ(ui.nPid, 4321u);
    EXPECT_EQ(ui.nUid, 1000u);
    EXPECT_EQ(ui.nGid, 1001u);
    EXPECT_EQ(ui.nConnectedAtMs, 1767225600123ULL);
    // Tests membership, not equality, because the white list of a connection also holds the type
    // from its automatic subscription.
    EXPECT_TRUE(ui.setWhiteMsgType.count("T"));
    EXPECT_EQ(ui.nQps, 5);
    EXPECT_EQ(ui.nQueuedBytes, 7u);
    EXPECT_EQ(ui.nSent, 3u);
    EXPECT_EQ(ui.nRefused, 2u);
    EXPECT_EQ(ui.nWithheld, 1u);
    // A connection the transport no longer knows keeps its name and lists.
    EXPECT_EQ(vecClient[1].strName, "gone");
    EXPECT_EQ(vecClient[1].nPid, 0u);
    EXPECT_TRUE(vecClient[2].bVirtual);
    EXPECT_EQ(vecClient[2].setBlackClient, std::set<std::string>{"ui"});
    // A virtual client has no connection, so its id is shown as 0.
    EXPECT_EQ(vecClient[2].nConnId, 0u);
}

TEST_F(PolicyCheckTest, AListQueryIsAnsweredWithOneLinePerClientOfTheName)
{
    ConnectIpc(1, "ui");
    Transport().SetPeer(fake::ConnId(1), fake::MakePeer(4321, 1000, 1001, 1767225600123ULL));
    AddVirtual("host");
    // An empty name selects every client, a known name only its own lines. An unknown name still
    // gets a reply, one with no bytes, so the asker is not left waiting.
    Transport().Query(fake::ConnId(1), "");
    Transport().Query(fake::ConnId(1), "ui");
    Transport().Query(fake::ConnId(1), "nobody");
    const std::vector<fake::SentBlock> vecReply = Transport().QueryReplies();
    ASSERT_EQ(vecReply.size(), 3u);
    // The time is the peer's 1767225600123 ms written in UTC, with the last three digits, 123, as
    // the fraction of the second.
    const std::string strUi =
        R"({"name":"ui","virtual":false,"white_types":["T_MSG_IPC_NETWORK_NOTIFY"],"black_types":[],)"
        R"("white_clients":["protocol_ipc_client"],"black_clients":[],"id":1,"pid":4321,"uid":1000,"gid":1001,)"
        R"("connected_at":"2026-01-01T00:00:00.123Z","queued_bytes":0,"sent":0,"refused":0,"withheld":0})"
        "\n";
    // The line of a virtual client ends after its lists: fields such as id, pid and the counters
    // belong to a connection and are left out, not written as zero.
    const std::string strHost =
        R"({"name":"host","virtual":true,"white_types":[],"black_types":[],"white_clients":[],"black_clients":[]})"
        "\n";
    EXPECT_EQ(vecReply[0].pConnId, fake::ConnId(1));
    EXPECT_EQ(vecReply[0].strBytes, strUi + strHost);
    EXPECT_EQ(vecReply[1].strBytes, strUi);
    EXPECT_EQ(vecReply[2].strBytes, "");
}

TEST_F(PolicyCheckTest, LoadPolicyPassesThePathAndTheTransportsReason)
{
    std::string strError;
    EXPECT_TRUE(Core().LoadPolicy("/etc/norva/policy.json", strError));
    // Makes the fake transport refuse the next load. The core must hand this text on unchanged
    // through strError, and the path is recorded for the failed load as well.
    Transport().strPolicyError = "policy /x: is not a JSON object";
    EXPECT_FALSE(Core().LoadPolicy("/x", strError));
    EXPECT_EQ(strError, "policy /x: is not a JSON object");
    EXPECT_EQ(Transport().PolicyLoads(), (std::vector<std::string>{"/etc/norva/policy.json", "/x"}));
}

}  // namespace
}  // namespace test
}  // namespace norva
