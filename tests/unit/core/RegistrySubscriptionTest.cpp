/*
 * Checks the host's direct way of changing a client's subscriptions, RegClientMsg, and what the
 * resulting lists do to message delivery. The call takes message types and client names, then a
 * flag for register or unregister and one for the black or white pair. The tests read the lists
 * back from the client's table entry, compare the log lines by text, level and order, and cover
 * clients that are null or not in the table. The last two send messages and dispatch them to see
 * which ones arrive.
 */
#include "RoutingFixture.h"

#include "LogLines.h"

namespace norva {
namespace test {
namespace {

using RegistrySubscriptionTest = RoutingTest;
using StringSet = std::set<std::string>;

// Returns the texts in logged order and checks level and file name on the way, so callers need to
// compare just the text.
std::vector<std::string> TextsAt(const fake::CLogCapture& log, int nLine, int nLevel)
{
    std::vector<std::string> vecTexts;
    for (const ksu::LogRecord& record : log.AtLine(nLine)) {
        EXPECT_EQ(record.nLevel, nLevel) << record.strText;
        EXPECT_EQ(record.strFile, "IpcPrivate");
        vecTexts.push_back(record.strText);
    }
    return vecTexts;
}

TEST_F(RegistrySubscriptionTest, RegisterAddsToAndUnregisterRemovesFromTheChosenPairOnly)
{
    CRecordingClient& client = AddVirtual("host");

    EXPECT_TRUE(Core().RegClientMsg(&client, {"T1", "T2"}, {"a"}, true, false));
    EXPECT_TRUE(Core().RegClientMsg(&client, {"T3"}, {"b", "c"}, true, true));
    EXPECT_EQ(EntryOf("host").setWhiteMsgType, (StringSet{"T1", "T2"}));
    EXPECT_EQ(EntryOf("host").setWhiteClient, (StringSet{"a"}));
    EXPECT_EQ(EntryOf("host").setBlackMsgType, (StringSet{"T3"}));
    EXPECT_EQ(EntryOf("host").setBlackClient, (StringSet{"b", "c"}));

    // Registrations accumulate; removing what is not there is ignored.
    EXPECT_TRUE(Core().RegClientMsg(&client, {"T2", "T4"}, {}, true, false));
    // "b" is not on the white client list but is on the black one. Unregistering it from the white
    // pair must leave the black entry alone, which the check of setBlackClient below confirms.
    EXPECT_TRUE(Core().RegClientMsg(&client, {"T1", "missing"}, {"b"}, false, false));
    EXPECT_EQ(EntryOf("host").setWhiteMsgType, (StringSet{"T2", "T4"}));
    EXPECT_EQ(EntryOf("host").setWhiteClient, (StringSet{"a"}));
    EXPECT_EQ(EntryOf("host").setBlackClient, (StringSet{"b", "c"}));
    EXPECT_TRUE(Core().RegClientMsg(&client, {}, {"b"}, false, true));
    EXPECT_EQ(EntryOf("host").setBlackClient, (StringSet{"c"}));
}

TEST_F(RegistrySubscriptionTest, ItemLinesComeInSetOrderWithTheActionAndTheList)
{
    CRecordingClient& client = AddVirtual("host");
    // Both sets are given out of order; the lines must follow the sorted order of std::set, "a"
    // before "b" and "y" before "z".
    Core().RegClientMsg(&client, {"b", "a"}, {"z", "y"}, true, true);
    Core().RegClientMsg(&client, {"t"}, {"n"}, false, false);

    EXPECT_EQ(TextsAt(Log(), norva::kLineRegMsgType, 4),
              (std::vector<std::string>{"ipc client:host Reg msg_type:a on BlackList",
                                        "ipc client:host Reg msg_type:b on BlackList",
                                        "ipc client:host UnReg msg_type:t on WhiteList"}));
    EXPECT_EQ(TextsAt(Log(), norva::kLineRegClientName, 4),
              (std::vector<std::string>{"ipc client:host Reg client_name:y on BlackList",
                                        "ipc client:host Reg client_name:z on BlackList",
                                        "ipc client:host UnReg client_name:n on WhiteList"}));
    // Types before names within one call.
    const std::vector<ksu::LogRecord> vecRecords = Log().Records();
    ASSERT_EQ(vecRecords.size(), 6u);
    // Records 1 and 2 are where the first call passes from its two types to its two names.
    EXPECT_EQ(vecRecords[1].nLine, norva::kLineRegMsgType);
    EXPECT_EQ(vecRecords[2].nLine, norva::kLineRegClientName);
}

TEST_F(RegistrySubscriptionTest, AClientNotInTheTableLogsItsItemsThenNotFound)
{
    // The false keeps the client out of the table. The item lines are written before the lookup
    // fails, so they are no proof that a registration took effect; the return value is.
    CRecordingClient& stranger = AddVirtual("stranger", false);
    EXPECT_FALSE(Core().RegClientMsg(&stranger, {"T"}, {"a"}, true, false));
    const std::vector<ksu::LogRecord> vecRecords = Log().Records();
    ASSERT_EQ(vecRecords.size(), 3u);
    EXPECT_EQ(vecRecords[0].nLine, norva::kLineRegMsgType);
    EXPECT_EQ(vecRecords[1].nLine, norva::kLineRegClientName);
    EXPECT_EQ(vecRecords[2].nLine, norva::kLineRegClientNotFound);
    EXPECT_EQ(vecRecords[2].nLevel, 3);
    EXPECT_EQ(vecRecords[2].strText, "ipc client:stranger not found.");
}

TEST_F(RegistrySubscriptionTest, TwoEmptySetsWriteNoItemLinesAndAnswerWhetherTheClientIsThere)
{
    CRecordingClient& client = AddVirtual("host");
    CRecordingClient& stranger = AddVirtual("stranger", false);
    EXPECT_TRUE(Core().RegClientMsg(&client, {}, {}, true, false));
    EXPECT_TRUE(Log().Records().empty());
    // The not-found line does not depend on there being items, so a call with two empty sets
    // serves as a test of whether the client is in the table.
    EXPECT_FALSE(Core().RegClientMsg(&stranger, {}, {}, false, true));
    ASSERT_EQ(Log().Records().size(), 1u);
    EXPECT_EQ(Log().Records()[0].nLine, norva::kLineRegClientNotFound);
}

TEST_F(RegistrySubscriptionTest, ANullClientIsRefusedWithoutALine)
{
    EXPECT_FALSE(Core().RegClientMsg(nullptr, {"T"}, {"a"}, true, false));
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(RegistrySubscriptionTest, TheEntryIsFoundByItsObjectNotByItsName)
{
    CRecordingClient& client = AddVirtual("host");
    // Same name as the entry in the table, but another object.
    CRecordingClient& stranger = AddVirtual("host", false);
    EXPECT_FALSE(Core().RegClientMsg(&stranger, {"S"}, {}, true, false));
    EXPECT_TRUE(EntryOf("host").setWhiteMsgType.empty());
    EXPECT_TRUE(Core().RegClientMsg(&client, {"T"}, {}, true, false));
    EXPECT_EQ(EntryOf("host").setWhiteMsgType, StringSet{"T"});
}

TEST_F(RegistrySubscriptionTest, RemovingEveryWhiteItemBringsBackEveryMessage)
{
    CRecordingClient& client = AddVirtual("host");
    Core().RegClientMsg(&client, {"T"}, {}, true, false);
    // With "T" on the white list, a message of type "U" from an unlisted sender is held back.
    Core().SendIpcMsg("src", "U", "first");
    DispatchAll();
    EXPECT_TRUE(client.vecMsg.empty());

    // The white lists are now empty, and empty white lists let everything through instead of
    // blocking it. A host that removes its last item therefore gets more messages, not fewer.
    Core().RegClientMsg(&client, {"T"}, {}, false, false);
    Core().SendIpcMsg("src", "U", "second");
    DispatchAll();
    ASSERT_EQ(client.vecMsg.size(), 1u);
    EXPECT_EQ(client.vecMsg[0].strData, "second");
}

TEST_F(RegistrySubscriptionTest, ANewIpcClientTakesOnlyItsAutomaticSubscription)
{
    Transport().Connect(fake::ConnId(1), "ipc");
    // One match is enough: the first message passes by its type, the second by its sender, and the
    // third matches neither and is dropped.
    Core().SendIpcMsg("src", "T_MSG_IPC_NETWORK_NOTIFY", "by type");
    Core().SendIpcMsg("protocol_ipc_client", "other", "by sender");
    Core().SendIpcMsg("src", "other", "neither");
    DispatchAll();
    EXPECT_EQ(SentTo(1), (std::vector<std::string>{R"({"type":"T_MSG_IPC_NETWORK_NOTIFY","data":"by type"})",
                                                   R"({"type":"other","data":"by sender"})"}));
}

}  // namespace
}  // namespace test
}  // namespace norva
