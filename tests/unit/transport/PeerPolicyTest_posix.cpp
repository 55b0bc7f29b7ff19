/*
 * Checks the two functions that decide which uids a peer may have: one turns a comma-separated
 * list into uids, the other weighs a peer's uid against the server's and such a list. The
 * admission test builds its vector by hand, so it doesn't depend on the parser.
 */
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

TEST_P(AllowedUidListTest, ParsesTheUidsAndSkipsTheRest) {
    EXPECT_EQ(ksu::ParseAllowedUids(GetParam().pszList), GetParam().vecUid);
}

// One bad entry costs only itself: in "12ab,-1, 5,1002" the letters, the sign and the leading
// space each drop their entry and 1002 stays. 4294967295 is uid_t's -1, which stands for no user.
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

TEST(PeerPolicyTest, AdmitsTheServersUserRootAndTheListed) {
    const std::vector<uid_t> vecAllowed = {2000, 2001};
    // The peer's uid comes first, the server's second.
    EXPECT_TRUE(ksu::IsUidAdmitted(1000, 1000, vecAllowed));
    EXPECT_TRUE(ksu::IsUidAdmitted(0, 1000, vecAllowed));
    EXPECT_TRUE(ksu::IsUidAdmitted(2001, 1000, vecAllowed));
    EXPECT_FALSE(ksu::IsUidAdmitted(1001, 1000, vecAllowed));
    EXPECT_FALSE(ksu::IsUidAdmitted(1001, 1000, {}));
}

}  // namespace
