/*
 * Checks how the client table treats virtual clients, the objects that the host makes and
 * registers itself. Registering one twice leaves a single entry in its first place, unregistering
 * drops the entry with its lists but leaves the object alone, and stopping the server empties the
 * table. The tests change the table through Core() and read it back from GetClientSnapshot, which
 * lists clients in table order.
 */
#include "RoutingFixture.h"

namespace norva {
namespace test {
namespace {

using RegistryClientTableTest = RoutingTest;

std::vector<std::string> Names(const std::vector<IpcClientSnapshot>& vecClient)
{
    std::vector<std::string> vecName;
    for (const IpcClientSnapshot& client : vecClient) {
        vecName.push_back(client.strName);
    }
    return vecName;
}

TEST_F(RegistryClientTableTest, VirtualClientsAreAddedOnceAndKeepTheirFields)
{
    // With false the fixture only makes the object; it enters the table at the RegVirtualClient
    // call below, so the table is still empty until then.
    CRecordingClient& client = AddVirtual("host", false);
    // Set before registering, so the check further down can show that registration leaves the
    // object's own flags as they were.
    client.nRecvFlags = 2;
    EXPECT_FALSE(Core().RegVirtualClient(nullptr));
    EXPECT_TRUE(Core().IsClientEmpty());
    EXPECT_TRUE(Core().RegVirtualClient(&client));
    // A repeated registration reports success but adds nothing: the size stays 1.
    EXPECT_TRUE(Core().RegVirtualClient(&client));
    const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
    ASSERT_EQ(vecClient.size(), 1u);
    EXPECT_FALSE(Core().IsClientEmpty());

    const IpcClientSnapshot& info = vecClient[0];
    EXPECT_EQ(info.strName, "host");
    EXPECT_TRUE(info.bVirtual);
    EXPECT_TRUE(info.setWhiteMsgType.empty() && info.setWhiteClient.empty() && info.setBlackMsgType.empty() &&
                info.setBlackClient.empty());
    EXPECT_EQ(client.nRecvFlags, 2u);
    EXPECT_EQ(client.pConnId, nullptr);
    EXPECT_FALSE(client.bIpcClient);
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(RegistryClientTableTest, ClientsKeepTheOrderOfRegistration)
{
    CRecordingClient& first = AddVirtual("first", false);
    CRecordingClient& second = AddVirtual("second", false);
    EXPECT_TRUE(Core().RegVirtualClient(&first));
    EXPECT_TRUE(Core().RegVirtualClient(&second));
    // Registering "first" again must not move it to the back. This differs from a repeated
    // connection id, whose new entry goes to the end.
    EXPECT_TRUE(Core().RegVirtualClient(&first));
    EXPECT_EQ(Names(Core().GetClientSnapshot()), (std::vector<std::string>{"first", "second"}));
}

TEST_F(RegistryClientTableTest, UnRegisterRemovesTheEntryButNotTheObject)
{
    CRecordingClient& kept = AddVirtual("kept");
    CRecordingClient& gone = AddVirtual("gone");
    CRecordingClient& stranger = AddVirtual("stranger", false);
    Core().UnRegVirtualClient(nullptr);
    // An object that was never registered must be ignored without disturbing the two entries that
    // are there.
    Core().UnRegVirtualClient(&stranger);
    EXPECT_EQ(Names(Core().GetClientSnapshot()), (std::vector<std::string>{"kept", "gone"}));

    // Gives the entry a white list, so that the empty list after registering again proves the old
    // one went with the entry.
    Core().RegClientMsg(&gone, {"T"}, {}, true, false);
    Core().UnRegVirtualClient(&gone);
    EXPECT_EQ(Names(Core().GetClientSnapshot()), std::vector<std::string>{"kept"});
    EXPECT_EQ(gone.strClientName, "gone");

    // Registered again, it starts without its old lists, and it gets nothing while out.
    Core().SendIpcMsg("src", "U", "d");
    DispatchAll();
    EXPECT_TRUE(gone.vecMsg.empty());
    EXPECT_TRUE(Core().RegVirtualClient(&gone));
    EXPECT_TRUE(EntryOf("gone").setWhiteMsgType.empty());
    Core().UnRegVirtualClient(&kept);
    Core().UnRegVirtualClient(&gone);
    EXPECT_TRUE(Core().IsClientEmpty());
}

TEST_F(RegistryClientTableTest, OnlyVirtualClientsMeanTheTableIsNotEmpty)
{
    AddVirtual("host");
    EXPECT_FALSE(Core().IsClientEmpty());
    // Stopping also drops virtual clients, although they have no connection to close.
    Core().StopIPCServer();
    EXPECT_TRUE(Core().IsClientEmpty());
}

}  // namespace
}  // namespace test
}  // namespace norva
