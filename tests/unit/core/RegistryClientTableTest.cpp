#include "RoutingFixture.h"

using namespace norva;

namespace {

using RegistryClientTableTest = RoutingTest;

TEST_F(RegistryClientTableTest, VirtualClientsAreAddedOnceAndKeepTheirFields)
{
    CRecordingClient& client = AddVirtual("host", false);
    client.nRecvFlags = 2;
    EXPECT_FALSE(Core().RegVirtualClient(nullptr));
    EXPECT_TRUE(Core().IsClientEmpty());
    EXPECT_TRUE(Core().RegVirtualClient(&client));
    EXPECT_TRUE(Core().RegVirtualClient(&client));
    ASSERT_EQ(CIpcPrivateProbe::Clients(Core()).size(), 1u);
    EXPECT_FALSE(Core().IsClientEmpty());

    const IpcClientInfo& info = CIpcPrivateProbe::Clients(Core()).front();
    EXPECT_EQ(info.pClientIntf, &client);
    EXPECT_TRUE(info.setWhiteMsgType.empty() && info.setWhiteClient.empty() && info.setBlackMsgType.empty() &&
                info.setBlackClient.empty());
    EXPECT_EQ(client.nRecvFlags, 2u);
    EXPECT_EQ(client.pConnId, nullptr);
    EXPECT_FALSE(client.bIpcClient);
    EXPECT_TRUE(Log().Records().empty());
}

TEST_F(RegistryClientTableTest, AddClientRefusesNullAndKeepsTheOrderOfRegistration)
{
    CRecordingClient& first = AddVirtual("first", false);
    CRecordingClient& second = AddVirtual("second", false);
    EXPECT_FALSE(CIpcPrivateProbe::AddClient(Core(), nullptr));
    EXPECT_TRUE(CIpcPrivateProbe::AddClient(Core(), &first));
    EXPECT_TRUE(CIpcPrivateProbe::AddClient(Core(), &second));
    EXPECT_TRUE(CIpcPrivateProbe::AddClient(Core(), &first));
    ASSERT_EQ(CIpcPrivateProbe::Clients(Core()).size(), 2u);
    EXPECT_EQ(CIpcPrivateProbe::Clients(Core()).front().pClientIntf, &first);
    EXPECT_EQ(CIpcPrivateProbe::Clients(Core()).back().pClientIntf, &second);
}

TEST_F(RegistryClientTableTest, UnRegisterRemovesTheEntryButNotTheObject)
{
    CRecordingClient& kept = AddVirtual("kept");
    CRecordingClient& gone = AddVirtual("gone");
    CRecordingClient& stranger = AddVirtual("stranger", false);
    Core().UnRegVirtualClient(nullptr);
    Core().UnRegVirtualClient(&stranger);
    ASSERT_EQ(CIpcPrivateProbe::Clients(Core()).size(), 2u);

    Core().RegClientMsg(&gone, {"T"}, {}, true, false);
    Core().UnRegVirtualClient(&gone);
    ASSERT_EQ(CIpcPrivateProbe::Clients(Core()).size(), 1u);
    EXPECT_EQ(CIpcPrivateProbe::Clients(Core()).front().pClientIntf, &kept);
    EXPECT_EQ(gone.strClientName, "gone");

    // Registered again, it starts without its old lists, and it gets nothing while out.
    Core().SendIpcMsg("src", "U", "d");
    DispatchAll();
    EXPECT_TRUE(gone.vecMsg.empty());
    EXPECT_TRUE(Core().RegVirtualClient(&gone));
    EXPECT_TRUE(EntryOf(&gone).setWhiteMsgType.empty());
    Core().UnRegVirtualClient(&kept);
    Core().UnRegVirtualClient(&gone);
    EXPECT_TRUE(Core().IsClientEmpty());
}

TEST_F(RegistryClientTableTest, OnlyVirtualClientsMeanTheTableIsNotEmpty)
{
    AddVirtual("host");
    EXPECT_FALSE(Core().IsClientEmpty());
    Core().StopIPCServer();
    EXPECT_TRUE(Core().IsClientEmpty());
}

}  // namespace
