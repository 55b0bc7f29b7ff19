// The rules' matcher: the first rule that matches decides, by exact value or by
// prefix; a rule admits its principals and the server's own user; a value no
// rule matches passes, but for names under "deny".
#include "Policy.h"

#include <gtest/gtest.h>

namespace norva {
namespace test {
namespace {

using ksu::CPolicy;
using ksu::CRuleList;
using ksu::PolicyPeer;
using ksu::PolicyRule;

PolicyRule Rule(const std::string& strMatch, bool bPrefix, std::unordered_set<std::string> setPrincipal)
{
    PolicyRule rule;
    rule.strMatch = strMatch;
    rule.bPrefix = bPrefix;
    rule.setPrincipal = std::move(setPrincipal);
    return rule;
}

// bOwnUser is separate from the principals: a peer can be the server's own user without any rule
// naming its uid.
PolicyPeer Peer(std::vector<std::string> vecPrincipal, bool bOwnUser = false)
{
    PolicyPeer peer;
    peer.bOwnUser = bOwnUser;
    peer.vecPrincipal = std::move(vecPrincipal);
    return peer;
}

TEST(PolicyRuleTest, TheFirstMatchingRuleDecidesExactOrPrefix)
{
    CRuleList list;
    list.Add(Rule("T_CMD_SCAN", false, {}));  // 0
    list.Add(Rule("T_CMD_", true, {}));       // 1
    list.Add(Rule("T_EVT", false, {}));       // 2
    list.Add(Rule("T_", true, {}));           // 3
    list.Add(Rule("T_CMD_SCAN", false, {}));  // 4: never reached
    list.Add(Rule("", true, {}));             // 5: every value
    // The number is the rule's position in the order of Add. "T_EVTX" isn't the exact "T_EVT" of
    // rule 2, so it falls to the prefix "T_" at 3. "T_CMD_" equals the prefix of rule 1 and
    // matches it. The empty value gets past every rule but the empty prefix at 5.
    const std::vector<std::pair<std::string, int>> vecCase = {
        {"T_CMD_SCAN", 0}, {"T_CMD_STOP", 1}, {"T_EVT", 2}, {"T_EVTX", 3}, {"X", 5}, {"", 5}, {"T_CMD_", 1}};
    for (const auto& test : vecCase) {
        EXPECT_EQ(list.FirstMatch(test.first), test.second) << test.first;
    }
    CRuleList exactOnly;
    exactOnly.Add(Rule("a", false, {}));
    EXPECT_EQ(exactOnly.FirstMatch("ab"), -1);
    EXPECT_EQ(CRuleList().FirstMatch("a"), -1);
}

TEST(PolicyRuleTest, ARuleAdmitsItsPrincipalsAndTheServersUser)
{
    CPolicy policy;
    // One principal in common is enough: root gets in by its uid, member by "gid 50" alone, though
    // its uid isn't listed.
    policy.send.Add(Rule("T_CMD_", true, {"uid 0", "gid 50"}));
    // An empty set admits nobody but the server's own user, so even uid 0 is refused below.
    policy.send.Add(Rule("T_LOCKED", false, {}));
    const PolicyPeer root = Peer({"uid 0", "gid 0"});
    const PolicyPeer member = Peer({"uid 1000", "gid 1000", "gid 50"});
    const PolicyPeer other = Peer({"uid 1000", "gid 1000"});
    const PolicyPeer own = Peer({"uid 65534"}, true);
    EXPECT_TRUE(policy.MaySend(root, "T_CMD_STOP"));
    EXPECT_TRUE(policy.MaySend(member, "T_CMD_STOP"));
    EXPECT_FALSE(policy.MaySend(other, "T_CMD_STOP"));
    EXPECT_TRUE(policy.MaySend(other, "T_EVT"));
    EXPECT_FALSE(policy.MaySend(root, "T_LOCKED"));
    EXPECT_TRUE(policy.MaySend(own, "T_LOCKED"));
    EXPECT_FALSE(policy.MaySend(PolicyPeer(), "T_CMD_STOP"));
}

TEST(PolicyRuleTest, UnlistedNamesPassUnlessDeniedAndTheServersUserPassesEven)
{
    CPolicy policy;
    policy.names.Add(Rule("ui-", true, {"uid 1000"}));
    const PolicyPeer user = Peer({"uid 1000"});
    const PolicyPeer other = Peer({"uid 1001"});
    EXPECT_TRUE(policy.MayTakeName(user, "ui-tray"));
    EXPECT_FALSE(policy.MayTakeName(other, "ui-tray"));
    EXPECT_TRUE(policy.MayTakeName(other, "scanner"));
    // The flag changes the answer only for names that no rule matches: the same user now loses
    // "scanner" but keeps "ui-tray", which its rule still admits.
    policy.bDenyUnlistedNames = true;
    EXPECT_FALSE(policy.MayTakeName(user, "scanner"));
    EXPECT_TRUE(policy.MayTakeName(user, "ui-tray"));
    EXPECT_TRUE(policy.MayTakeName(Peer({"uid 65534"}, true), "scanner"));
}

TEST(PolicyRuleTest, ReceiveAndIntrospectByTheirOwnRules)
{
    CPolicy policy;
    policy.receive.Add(Rule("T_EVT_CREDENTIAL", false, {"uid 0"}));
    policy.setIntrospect = {"gid 4"};
    const PolicyPeer admin = Peer({"uid 1000", "gid 4"});
    // MayReceive takes the index that FirstMatch gave, not the name, so the index must come from
    // this policy's receive list. Here it is 0, whose rule wants uid 0; for "T_EVT_OTHER" it is
    // -1, no rule, which passes.
    EXPECT_FALSE(policy.MayReceive(admin, policy.receive.FirstMatch("T_EVT_CREDENTIAL")));
    EXPECT_TRUE(policy.MayReceive(admin, policy.receive.FirstMatch("T_EVT_OTHER")));
    EXPECT_TRUE(policy.MayIntrospect(admin));
    // Root has no standing right to introspect: only "gid 4" is listed, and uid 0 is refused
    // without it.
    EXPECT_FALSE(policy.MayIntrospect(Peer({"uid 0"})));
}

}  // namespace
}  // namespace test
}  // namespace norva
