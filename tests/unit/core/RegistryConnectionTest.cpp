/*
 * Follows IPC connections through the client table: a connect adds a client made by the library, a
 * repeated id replaces it, and a disconnect removes it and queues a notice with its name. Most
 * tests raise these events on the fake transport and then read the snapshot, the log, the
 * exception totals or the queue. A notice is only queued at disconnect, so a test that looks at
 * its delivery must call DispatchAll first, while others inspect the queue itself. The last test
 * raises the callbacks after the core has been removed.
 */
#include "RoutingFixture.h"

#include "LogLines.h"
#include "QueueReader.h"
#include "platform/NorvaMt.h"

namespace norva {
namespace test {
namespace {

using RegistryConnectionTest = RoutingTest;

// A name that was never counted gives 0, so the same helper serves for expecting an exception and
// for expecting none.
uint64_t Exceptions(const std::string& strName)
{
    const std::map<std::string, uint64_t> mapTotals = CMtIntf::ExceptionTotals();
    const auto it = mapTotals.find(strName);
    return it != mapTotals.end() ? it->second : 0;
}

TEST_F(RegistryConnectionTest, AConnectionGetsALibraryClientWithTheAutomaticSubscription)
{
    // No registration request follows, so the white lists found below come from the connect alone.
    Transport().Connect(fake::ConnId(7), "alpha");

    const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
    ASSERT_EQ(vecClient.size(), 1u);
    const IpcClientSnapshot& info = vecClient[0];
    EXPECT_EQ(info.nConnId, 7u);
    EXPECT_FALSE(info.bVirtual);
    EXPECT_EQ(info.strName, "alpha");
    EXPECT_EQ(info.nQps, 0);
    EXPECT_EQ(info.setWhiteMsgType, std::set<std::string>{"T_MSG_IPC_NETWORK_NOTIFY"});
    EXPECT_EQ(info.setWhiteClient, std::set<std::string>{"protocol_ipc_client"});
    EXPECT_TRUE(info.setBlackMsgType.empty() && info.setBlackClient.empty());

    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineNewClient);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].nLevel, 4);
    EXPECT_EQ(vecLines[0].strFile, "IpcPrivate");
    EXPECT_EQ(vecLines[0].strText, Format("New ClientConnectNotify : alpha, id is %p", fake::ConnId(7)));
    EXPECT_EQ(Log().Records().size(), 1u);  // the subscription writes no line
    EXPECT_TRUE(CMtIntf::ExceptionTotals().empty());
}

TEST_F(RegistryConnectionTest, TheNameIsTakenWholeWithItsNulBytes)
{
    // The length is needed: built from the literal alone, the string would end at the NUL byte and
    // hold just "a".
    const std::string strName("a\0b", 3);
    Transport().Connect(fake::ConnId(1), strName);
    EXPECT_EQ(EntryOf(1).strName, strName);
}

TEST_F(RegistryConnectionTest, EventsWithoutAnIdOrANameChangeNothing)
{
    Transport().Connect(nullptr, "alpha");
    Transport().Disconnect(nullptr, "alpha");
    Transport().Connect(fake::ConnId(1), "");
    // Calls the core directly for two inputs that a std::string cannot express: a null name with a
    // positive length, and a valid name with a negative length.
    Core().ClientConnectNotify(fake::ConnId(1), true, nullptr, 5);
    Core().ClientConnectNotify(fake::ConnId(1), true, "abc", -1);
    EXPECT_TRUE(Core().IsClientEmpty());
    EXPECT_TRUE(Log().Records().empty());

    // Given straight to the core, a null id writes a line, while the null ids raised through the
    // transport above left the log empty. The table stays unchanged either way.
    Core().ClientConnectNotify(nullptr, true, "alpha", 5);
    const std::vector<ksu::LogRecord> vecRecords = Log().Records();
    ASSERT_EQ(vecRecords.size(), 1u);
    EXPECT_EQ(vecRecords[0].strText, "pClient is NULL.");
    EXPECT_EQ(vecRecords[0].nLevel, 2);
    EXPECT_EQ(vecRecords[0].strFile, "");
    EXPECT_EQ(vecRecords[0].nLine, 0);
    EXPECT_TRUE(Core().IsClientEmpty());
}

TEST_F(RegistryConnectionTest, ARepeatedIdReplacesTheEntryWithAFreshClientAtTheBack)
{
    Transport().Connect(fake::ConnId(1), "old");
    // Gives the old entry a black client and a rate of 4, so the checks below can tell a fresh
    // client from one that inherited something.
    Transport().Register(fake::ConnId(1), R"({"is_black":1,"is_reg":1,"client_list":["x"],"type_list":[],"qps":4})");
    Transport().Connect(fake::ConnId(2), "other");
    Log().Clear();

    Transport().Connect(fake::ConnId(1), "new");

    const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
    ASSERT_EQ(vecClient.size(), 2u);
    // The old entry is taken out and the new one appended, so the order changes from old, other to
    // other, new.
    EXPECT_EQ(vecClient.front().strName, "other");
    const IpcClientSnapshot& info = vecClient.back();
    EXPECT_EQ(info.nConnId, 1u);
    EXPECT_EQ(info.strName, "new");
    EXPECT_EQ(info.nQps, 0);
    EXPECT_TRUE(info.setBlackClient.empty());
    EXPECT_EQ(info.setWhiteClient, std::set<std::string>{"protocol_ipc_client"});

    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineRepeatClient);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].nLevel, 3);
    // The line names the client that was removed, "old", not the one that takes its place.
    EXPECT_EQ(vecLines[0].strText, Format("remove repeat ipc old, id is %p", fake::ConnId(1)));
    EXPECT_EQ(Log().AtLine(norva::kLineNewClient).size(), 1u);
    EXPECT_EQ(Exceptions("repeat_ipc_fd"), 1u);
    EXPECT_EQ(Exceptions("empty_ipc_name"), 0u);
    // The replaced client leaves without a notice.
    EXPECT_EQ(QueuedCount(), 0u);
}

TEST_F(RegistryConnectionTest, ADisconnectOfAnUnknownIdDoesNothing)
{
    Transport().Connect(fake::ConnId(1), "alpha");
    Log().Clear();
    // The name matches a connected client but the id does not. The lookup goes by id, so "alpha"
    // must stay.
    Transport().Disconnect(fake::ConnId(2), "alpha");
    EXPECT_EQ(Core().GetClientSnapshot().size(), 1u);
    EXPECT_TRUE(Log().Records().empty());
    EXPECT_EQ(QueuedCount(), 0u);
}

TEST_F(RegistryConnectionTest, ADisconnectQueuesExactlyOneNoticeWithTheName)
{
    Transport().Connect(fake::ConnId(1), "alpha");
    Transport().Connect(fake::ConnId(2), "beta");
    Log().Clear();

    // The name passed here differs from the one given at connect. The log line and the notice must
    // both say "alpha", the name the entry held.
    Transport().Disconnect(fake::ConnId(1), "ignored");

    const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
    ASSERT_EQ(vecClient.size(), 1u);
    EXPECT_EQ(vecClient[0].strName, "beta");
    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineClientDisconnect);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].nLevel, 4);
    EXPECT_EQ(vecLines[0].strText, Format("ClientDisConnectNotify : alpha, id is %p", fake::ConnId(1)));

    Transport().Disconnect(fake::ConnId(1), "alpha");  // no longer known: no second notice
    // Addressed to no one: data type 0 with the name for virtual clients, the
    // name's bytes for IPC clients.
    const std::vector<QueuedMsg> vecQueued = TakeQueued(Core());
    ASSERT_EQ(vecQueued.size(), 1u);
    const QueuedMsg& notice = vecQueued[0];
    ASSERT_TRUE(notice.bCalled);
    EXPECT_EQ(notice.nDataType, 0u);
    EXPECT_EQ(notice.strCallBytes, "alpha");
    EXPECT_EQ(notice.strSentBytes, "alpha");
}

TEST_F(RegistryConnectionTest, AHostObjectWithAConnectionIdLeavesWithoutNoticeAndStaysAlive)
{
    CRecordingClient& hosted = AddVirtual("hosted");
    // With this id set on a host object, a disconnect finds its entry as it would find a real
    // connection's.
    hosted.pConnId = fake::ConnId(9);
    Transport().Disconnect(fake::ConnId(9), "hosted");
    EXPECT_TRUE(Core().IsClientEmpty());
    EXPECT_EQ(QueuedCount(), 0u);
    // Reads the object after its entry is gone, which would be invalid if the core had deleted it
    // as it does its own clients.
    EXPECT_EQ(hosted.strClientName, "hosted");
}

TEST_F(RegistryConnectionTest, TheNoticeReachesOpenVirtualClientsAndSubscribedIpcClients)
{
    CRecordingClient& host = AddVirtual("host");
    CRecordingClient& picky = AddVirtual("picky");
    // A white list with only "T" keeps the notice out, because the notice does not carry that
    // type.
    Core().RegClientMsg(&picky, {"T"}, {}, true, false);
    // The name matters: the automatic white list of connection 2 holds exactly
    // "protocol_ipc_client", so the notice about this client passes there by its sender.
    Transport().Connect(fake::ConnId(1), "protocol_ipc_client");
    Transport().Connect(fake::ConnId(2), "peer");
    Transport().Disconnect(fake::ConnId(1), "protocol_ipc_client");

    EXPECT_EQ(DispatchAll(), 1u);
    ASSERT_EQ(host.vecData.size(), 1u);
    EXPECT_EQ(host.vecData[0].nDataType, 0u);
    EXPECT_EQ(host.vecData[0].strBytes, "protocol_ipc_client");
    // The notice arrives through the data callback, with type 0 and the name as its bytes, and not
    // as a typed message.
    EXPECT_TRUE(host.vecMsg.empty());
    EXPECT_TRUE(picky.vecData.empty());
    EXPECT_EQ(SentTo(2), std::vector<std::string>{"protocol_ipc_client"});
}

TEST_F(RegistryConnectionTest, TwoConnectionsOfOneNameAreTwoClientsAndBothAreAddressed)
{
    AddConnectedClient(1, "dup");
    AddConnectedClient(2, "dup");
    EXPECT_EQ(Core().GetClientSnapshot().size(), 2u);
    // One call queues one message. The target is matched by name at dispatch, so each of the two
    // connections gets its own copy.
    EXPECT_TRUE(Core().WriteToClient("src", "dup", "T", "d"));
    DispatchAll();
    const std::string strEnvelope = R"({"type":"T","data":"d"})";
    EXPECT_EQ(SentTo(1), std::vector<std::string>{strEnvelope});
    EXPECT_EQ(SentTo(2), std::vector<std::string>{strEnvelope});
}

TEST_F(RegistryConnectionTest, CallbacksWithoutACoreDoNothing)
{
    // Keeps a copy of the callbacks the core gave the transport at its latest start, so that they
    // can still be called once the instance is gone.
    const fake::InitRecord record = Transport().Inits().back();
    CSingleton<CIpcPrivate>::RemoveInstance();
    ASSERT_EQ(CSingleton<CIpcPrivate>::GetInstance(), nullptr);
    // The callbacks must look the core up and give up when there is none, as a transport may still
    // raise an event during shutdown. Connect, disconnect and register are each tried.
    record.pfnConnect(fake::ConnId(1), true, "alpha", 5);
    record.pfnConnect(fake::ConnId(1), false, "alpha", 5);
    const std::string strRequest = R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[]})";
    record.pfnRegister(fake::ConnId(1), strRequest.data(), static_cast<int>(strRequest.size()));
    EXPECT_TRUE(Log().Records().empty());
}

}  // namespace
}  // namespace test
}  // namespace norva
