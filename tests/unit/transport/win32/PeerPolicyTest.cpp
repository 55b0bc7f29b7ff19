/*
 * Checks the two decisions that let a pipe peer in by its SID: reading a comma-separated list into
 * canonical SIDs, and weighing one peer's SID against the server's own user, SYSTEM and such a
 * list. Both work on plain texts here, so no pipe or second account is needed. The cases sit in
 * tables whose rows also name the generated tests.
 */
#include "PeerPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SidListCase {
    const char* pszName;
    const char* pszList;
    std::vector<std::string> vecSid;
};

class AllowedSidListTest : public ::testing::TestWithParam<SidListCase> {};

TEST_P(AllowedSidListTest, KeepsTheSidsInCanonicalFormAndSkipsTheRest)
{
    // Vectors compare element by element, so the kept SIDs must also stay in the order of the
    // list.
    EXPECT_EQ(ksu::ParseAllowedSids(GetParam().pszList), GetParam().vecSid);
}

// An entry is dropped alone, without failing the list: in NotSids the blank before S-1-5-19 costs
// that entry its place, while S-1-5-20 after it stays. SY is the system's alias for S-1-5-18.
INSTANTIATE_TEST_SUITE_P(
    Lists, AllowedSidListTest,
    ::testing::Values(SidListCase{"Unset", nullptr, {}}, SidListCase{"Empty", "", {}},
                      SidListCase{"One", "S-1-5-21-1-2-3-1001", {"S-1-5-21-1-2-3-1001"}},
                      SidListCase{
                          "Several", "S-1-5-21-1-2-3-1001,S-1-5-32-544", {"S-1-5-21-1-2-3-1001", "S-1-5-32-544"}},
                      SidListCase{"EmptyEntries", ",S-1-5-19,,S-1-5-20,", {"S-1-5-19", "S-1-5-20"}},
                      SidListCase{"LowerCaseAndAlias", "s-1-5-21-1-2-3-1001,SY", {"S-1-5-21-1-2-3-1001", "S-1-5-18"}},
                      SidListCase{"NotSids", "1000,S-1-x,S-,bogus, S-1-5-19,S-1-5-20", {"S-1-5-20"}}),
    [](const ::testing::TestParamInfo<SidListCase>& info) { return std::string(info.param.pszName); });

struct AdmitCase {
    const char* pszName;
    const char* pszPeer;
    bool bAdmitted;
};

class SidAdmitTest : public ::testing::TestWithParam<AdmitCase> {};

// The server runs as ...-1000 and lists ...-2000.
TEST_P(SidAdmitTest, AdmitsTheServersUserSystemAndTheListed)
{
    const std::vector<std::string> vecAllowed = {"S-1-5-21-1-2-3-2000"};
    // The whole SID counts: S-1-5-21-9-9-9-1000 ends like the server's own but belongs to another
    // domain, so it is refused.
    EXPECT_EQ(ksu::IsSidAdmitted(GetParam().pszPeer, "S-1-5-21-1-2-3-1000", vecAllowed), GetParam().bAdmitted);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SidAdmitTest,
    ::testing::Values(AdmitCase{"ServersUser", "S-1-5-21-1-2-3-1000", true}, AdmitCase{"System", "S-1-5-18", true},
                      AdmitCase{"Listed", "S-1-5-21-1-2-3-2000", true},
                      AdmitCase{"AnotherUser", "S-1-5-21-1-2-3-1001", false},
                      AdmitCase{"AnotherDomainSameRid", "S-1-5-21-9-9-9-1000", false},
                      // Administrators pass the pipe's DACL, not this check: they run as their own SID.
                      AdmitCase{"AdministratorsGroup", "S-1-5-32-544", false},
                      AdmitCase{"LocalService", "S-1-5-19", false}, AdmitCase{"Unknown", "", false}),
    [](const ::testing::TestParamInfo<AdmitCase>& info) { return std::string(info.param.pszName); });

TEST(SidAdmitEmptyListTest, AdmitsOnlyTheServersUserAndSystem)
{
    EXPECT_TRUE(ksu::IsSidAdmitted("S-1-5-18", "S-1-5-21-1-2-3-1000", {}));
    // The same peer is admitted above, where the list names it.
    EXPECT_FALSE(ksu::IsSidAdmitted("S-1-5-21-1-2-3-2000", "S-1-5-21-1-2-3-1000", {}));
    // A server whose own user is unknown admits no unknown peer.
    EXPECT_FALSE(ksu::IsSidAdmitted("", "", {}));
}

}  // namespace
