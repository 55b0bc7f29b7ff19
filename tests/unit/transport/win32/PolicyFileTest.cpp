// The policy file as Windows reads it: rules name SIDs, matched against the
// user of a peer's token and its groups.
#include "Policy.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norva {
namespace test {
namespace {

class PolicyFileTest : public ::testing::Test {
protected:
    // Each call replaces the one policy.json. The stream is a temporary that closes at the end of
    // its statement, so the text is in the file before the path is returned.
    std::string Write(const std::string& strText)
    {
        std::string strPath = m_dir.Sub("policy.json");
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
        return strPath;
    }

    CScratchDir m_dir;
};

TEST_F(PolicyFileTest, RulesNameSidsInTheirCanonicalForm)
{
    const std::string strPath = Write(R"({
      "names": [{"name": "engine", "sids": ["SY"]}, {"prefix": "ui-", "sids": ["s-1-5-21-1-2-3-1000", "S-1-5-32-545"]}],
      "introspect": {"sids": ["S-1-5-32-544"]}
    })");
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    ASSERT_TRUE(ksu::LoadPolicyFile(strPath, pPolicy, strError)) << strError;
    ksu::PolicyPeer user;
    // A principal is the word SID, a blank and the canonical text; the policy's SIDs have to match
    // in that form, however the file spelled them.
    user.vecPrincipal = {"SID S-1-5-21-1-2-3-1000"};
    ksu::PolicyPeer member;
    member.vecPrincipal = {"SID S-1-5-21-1-2-3-1001", "SID S-1-5-32-545"};
    ksu::PolicyPeer system;
    system.vecPrincipal = {"SID S-1-5-18"};
    EXPECT_TRUE(pPolicy->MayTakeName(user, "ui-tray"));
    // The user SID ending in -1001 is in no rule; the group S-1-5-32-545 alone lets this peer take
    // a name with the prefix.
    EXPECT_TRUE(pPolicy->MayTakeName(member, "ui-tray"));
    EXPECT_FALSE(pPolicy->MayTakeName(user, "engine"));
    EXPECT_TRUE(pPolicy->MayTakeName(system, "engine"));
    // A given "introspect" replaces the default: SYSTEM may ask without one, as the next test
    // shows, but here only S-1-5-32-544 is named.
    EXPECT_FALSE(pPolicy->MayIntrospect(system));
}

TEST_F(PolicyFileTest, WithoutIntrospectSystemMayAsk)
{
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    ASSERT_TRUE(ksu::LoadPolicyFile(Write("{}"), pPolicy, strError)) << strError;
    ksu::PolicyPeer system;
    system.vecPrincipal = {"SID S-1-5-18"};
    EXPECT_TRUE(pPolicy->MayIntrospect(system));
}

TEST_F(PolicyFileTest, UsersAndGroupsAndBadSidsAreRefused)
{
    // Rules are counted from 1 in the messages. An unknown key fails the load rather than being
    // skipped, since ignoring it would leave a rule without its restriction.
    const std::vector<std::pair<std::string, std::string>> vecCase = {
        {R"({"send":[{"type":"a","users":[0]}]})", "\"send\" rule 1: unknown key \"users\""},
        {R"({"send":[{"type":"a","groups":["adm"]}]})", "\"send\" rule 1: unknown key \"groups\""},
        {R"({"send":[{"type":"a","sids":["not a sid"]}]})", "\"send\" rule 1: a SID is not a SID text"},
        {R"({"send":[{"type":"a","sids":[18]}]})", "\"send\" rule 1: a SID is not a SID text"},
        {R"({"send":[{"type":"a","sids":"S-1-5-18"}]})", "\"send\" rule 1: \"sids\" is not an array"}};
    for (const auto& test : vecCase) {
        const std::string strPath = Write(test.first);
        std::shared_ptr<const ksu::CPolicy> pPolicy;
        std::string strError;
        EXPECT_FALSE(ksu::LoadPolicyFile(strPath, pPolicy, strError)) << test.first;
        // The whole message is compared, so its prefix with the file's path is fixed as well.
        EXPECT_EQ(strError, "policy " + strPath + ": " + test.second);
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
