// The byte budget of the registration lists per peer user: the lists of all
// connections of one user share it, a request past it is refused whole, and
// what a client held is given back when it leaves.
#include "RoutingFixture.h"

#include "LogLines.h"
#include "platform/NorvaMt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

// Room for the automatic lists of two connections (171 bytes each) and eight
// types of ten bytes (74 each, with the entry's overhead).
constexpr uint64_t kBudget = 2 * 171 + 8 * 74;

std::string WhiteTypes(const std::vector<std::string>& vecTypes)
{
    std::string strList;
    for (const std::string& strType : vecTypes) {
        strList += (strList.empty() ? "\"" : ",\"") + strType + "\"";
    }
    return R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[)" + strList + "]}";
}

std::string Unregister(const std::string& strType)
{
    return R"({"is_black":0,"is_reg":0,"client_list":[],"type_list":[")" + strType + R"("]})";
}

// Ten-byte types: "type-NNNNN".
std::vector<std::string> Types(int nFirst, int nCount)
{
    std::vector<std::string> vecTypes;
    for (int i = nFirst; i < nFirst + nCount; ++i) {
        vecTypes.push_back("type-" + std::to_string(10000 + i));
    }
    return vecTypes;
}

class RegistryRegisterBudgetTest : public RoutingTest {
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        StartWithSettings({{"NORVA_REG_MAX_BYTES_PER_USER", std::to_string(kBudget)}});
    }

    void Connect(uintptr_t nId, uint32_t nUid)
    {
        Transport().SetPeer(fake::ConnId(nId), fake::MakePeer(100 + static_cast<uint32_t>(nId), nUid, nUid, 0));
        Transport().Connect(fake::ConnId(nId), "c" + std::to_string(nId));
    }

    size_t WhiteTypeCount(uintptr_t nId) { return EntryOf(nId).setWhiteMsgType.size(); }
    static uint64_t Refused() { return CMtIntf::ExceptionTotals()["ipc_register_refused"]; }
    // Whether user 1000 has the whole budget: two of its connections (ids nId
    // and nId + 1) take eight types, which any byte still booked would refuse.
    bool HasTheWholeBudget(uintptr_t nId)
    {
        Connect(nId, 1000);
        Connect(nId + 1, 1000);
        const uint64_t nRefusedBefore = Refused();
        Transport().Register(fake::ConnId(nId), WhiteTypes(Types(0, 8)));
        const bool bTaken = WhiteTypeCount(nId) == 1u + 8u && Refused() == nRefusedBefore;
        Transport().Disconnect(fake::ConnId(nId), "");
        Transport().Disconnect(fake::ConnId(nId + 1), "");
        return bTaken;
    }
};

TEST_F(RegistryRegisterBudgetTest, OneUsersConnectionsShareTheBudgetAndARequestPastItIsRefusedWhole)
{
    Connect(1, 1000);
    Connect(2, 1000);
    Connect(3, 1001);
    Transport().Register(fake::ConnId(1), WhiteTypes(Types(0, 5)));
    Transport().Register(fake::ConnId(2), WhiteTypes(Types(5, 3)));
    EXPECT_EQ(WhiteTypeCount(2), 1u + 3u);
    EXPECT_EQ(Refused(), 0u);

    Log().Clear();
    Transport().Register(fake::ConnId(2), WhiteTypes({"type-10000", "type-20000"}));  // one held, one new
    EXPECT_EQ(WhiteTypeCount(2), 1u + 3u);
    EXPECT_EQ(Refused(), 1u);
    const std::vector<ksu::LogRecord> vecLines = Log().AtLine(norva::kLineRegisterRefused);
    ASSERT_EQ(vecLines.size(), 1u);
    EXPECT_EQ(vecLines[0].strText, "ipc client:c2 register request refused: its user's lists over their byte "
                                   "budget (limit " +
                                       std::to_string(kBudget) + ", total 1)");

    // What it already holds, another user's room and removing entries need nothing.
    Transport().Register(fake::ConnId(2), WhiteTypes({"type-10005"}));
    Transport().Register(fake::ConnId(3), WhiteTypes(Types(0, 8)));
    EXPECT_EQ(WhiteTypeCount(3), 1u + 8u);
    Transport().Register(fake::ConnId(1), Unregister("type-10000"));
    Transport().Register(fake::ConnId(2), WhiteTypes({"type-20000"}));
    EXPECT_EQ(WhiteTypeCount(2), 1u + 4u);
    EXPECT_EQ(Refused(), 1u);
}

TEST_F(RegistryRegisterBudgetTest, WhatAClientHeldIsGivenBackWhenItLeaves)
{
    for (uintptr_t nId = 1; nId <= 50; ++nId) {
        Connect(nId, 1000);
        Transport().Register(fake::ConnId(nId), WhiteTypes(Types(0, 8)));
        EXPECT_EQ(WhiteTypeCount(nId), 1u + 8u) << nId;
        Transport().Disconnect(fake::ConnId(nId), "c" + std::to_string(nId));
    }
    EXPECT_EQ(Refused(), 0u);
    EXPECT_TRUE(HasTheWholeBudget(100));

    // A connection id that comes again gives back what its old entry held.
    Connect(60, 1000);
    Transport().Register(fake::ConnId(60), WhiteTypes(Types(0, 8)));
    Connect(60, 1000);
    Transport().Register(fake::ConnId(60), WhiteTypes(Types(0, 8)));
    EXPECT_EQ(WhiteTypeCount(60), 1u + 8u);
    Core().StopIPCServer();
    EXPECT_TRUE(HasTheWholeBudget(100));
}

// Clients the transport knows no user of share one book.
TEST_F(RegistryRegisterBudgetTest, ConnectionsOfNoKnownUserShareOneBook)
{
    Transport().Connect(fake::ConnId(1), "a");
    Transport().Connect(fake::ConnId(2), "b");
    Transport().Register(fake::ConnId(1), WhiteTypes(Types(0, 8)));
    Transport().Register(fake::ConnId(2), WhiteTypes(Types(8, 1)));
    EXPECT_EQ(WhiteTypeCount(2), 1u);
    EXPECT_EQ(Refused(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norva
