/*
 * Tests the rules that decide which local users may reach the server, as plain functions without a
 * socket or a second user. Tables cover parsing the allowed uids and gid, and the file modes that
 * follow from them; the last test covers the decision on a single peer. File modes and peer check
 * complement each other: modes can open the socket to more users than are listed, and the uid
 * check then picks out the listed ones.
 */
#include "EndpointAccess.h"
#include "PeerPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct UidListCase {
    const char* pszName;
    const char* pszList;
    std::vector<uid_t> vecUid;
};

class AllowedUidListTest : public ::testing::TestWithParam<UidListCase> {};

TEST_P(AllowedUidListTest, ParsesTheUidsAndSkipsTheRest)
{
    // Order is kept and a bad entry costs only itself: "12ab,-1, 5,1002" leaves 1002, with " 5"
    // refused for its blank.
    EXPECT_EQ(ksu::ParseAllowedUids(GetParam().pszList), GetParam().vecUid);
}

// 4294967295 is (uid_t)-1, which system calls take as "no user", so it is refused although it fits
// in 32 bits.
INSTANTIATE_TEST_SUITE_P(Lists, AllowedUidListTest,
                         ::testing::Values(UidListCase{"Unset", nullptr, {}}, UidListCase{"Empty", "", {}},
                                           UidListCase{"One", "1000", {1000}},
                                           UidListCase{"Several", "1000,1001,0", {1000, 1001, 0}},
                                           UidListCase{"EmptyEntries", ",1000,,1001,", {1000, 1001}},
                                           UidListCase{"NotUids", "12ab,-1, 5,1002", {1002}},
                                           UidListCase{"OutOfRange", "4294967295,99999999999999999999,7", {7}}),
                         [](const ::testing::TestParamInfo<UidListCase>& info) {
                             return std::string(info.param.pszName);
                         });

struct GidCase {
    const char* pszName;
    const char* pszGid;
    bool bGroup;
    // The value expected in the output argument after the call, 4242 where the text is refused.
    gid_t nGid;
};

class AllowedGidTest : public ::testing::TestWithParam<GidCase> {};

TEST_P(AllowedGidTest, TakesOneGidOrNone)
{
    // A start value no row asks for, so the test sees that a refused text leaves the caller's
    // variable untouched.
    gid_t nGid = 4242;
    EXPECT_EQ(ksu::ParseAllowedGid(GetParam().pszGid, nGid), GetParam().bGroup);
    EXPECT_EQ(nGid, GetParam().nGid);
}

INSTANTIATE_TEST_SUITE_P(Settings, AllowedGidTest,
                         ::testing::Values(GidCase{"Unset", nullptr, false, 4242}, GidCase{"Empty", "", false, 4242},
                                           GidCase{"Root", "0", true, 0}, GidCase{"Group", "1000", true, 1000},
                                           GidCase{"Name", "staff", false, 4242},
                                           GidCase{"Signed", "+1000", false, 4242},
                                           GidCase{"List", "1000,1001", false, 4242},
                                           GidCase{"NoGroup", "4294967295", false, 4242}),
                         [](const ::testing::TestParamInfo<GidCase>& info) { return std::string(info.param.pszName); });

// The allow braces hold the listed uids, whether a group is set, and its gid.
struct AccessCase {
    const char* pszName;
    ksu::AllowList allow;
    mode_t nDirMode;
    mode_t nSocketMode;
    bool bGroup;
};

class EndpointAccessTest : public ::testing::TestWithParam<AccessCase> {};

// The server runs as uid 1000 here.
TEST_P(EndpointAccessTest, OpensJustEnoughForTheListedUsers)
{
    // Uid 1000 owns the files and root passes mode bits, so {1000, 0} stays at 0700 and 0600.
    // Modes cannot name another uid, so 2000 needs 0711 to pass the directory and 0666 to connect.
    // A group alone needs only 0710 and 0660.
    const ksu::EndpointAccess access = ksu::EndpointAccessFor(GetParam().allow, 1000);
    EXPECT_EQ(access.nDirMode, GetParam().nDirMode);
    EXPECT_EQ(access.nSocketMode, GetParam().nSocketMode);
    EXPECT_EQ(access.bGroup, GetParam().bGroup);
    if (access.bGroup) {
        // Checked only when a group is set; 50 is the gid in all the group rows.
        EXPECT_EQ(access.nGid, 50u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, EndpointAccessTest,
                         ::testing::Values(AccessCase{"Nobody", {{}, false, 0}, 0700, 0600, false},
                                           AccessCase{"OnlyItselfAndRoot", {{1000, 0}, false, 0}, 0700, 0600, false},
                                           AccessCase{"AnotherUid", {{1000, 2000}, false, 0}, 0711, 0666, false},
                                           AccessCase{"AGroup", {{}, true, 50}, 0710, 0660, true},
                                           AccessCase{"AGroupAndItself", {{1000}, true, 50}, 0710, 0660, true},
                                           AccessCase{"AGroupAndAnotherUid", {{2000}, true, 50}, 0711, 0666, true}),
                         [](const ::testing::TestParamInfo<AccessCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(PeerPolicyTest, AdmitsTheServersUserRootAndTheListed)
{
    const std::vector<uid_t> vecAllowed = {2000, 2001};
    // The arguments are the peer's uid, the server's uid and the list. Neither 1000 nor 0 is
    // listed, so both are admitted by rule.
    EXPECT_TRUE(ksu::IsUidAdmitted(1000, 1000, vecAllowed));
    EXPECT_TRUE(ksu::IsUidAdmitted(0, 1000, vecAllowed));
    EXPECT_TRUE(ksu::IsUidAdmitted(2001, 1000, vecAllowed));
    EXPECT_FALSE(ksu::IsUidAdmitted(1001, 1000, vecAllowed));
    EXPECT_FALSE(ksu::IsUidAdmitted(1001, 1000, {}));
}

}  // namespace
