// The policy file as Linux reads it: users and groups by id or by name, and a
// table of files that must not load, each with the reason given.
#include "Policy.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norva {
namespace test {
namespace {

// Gives each test its own directory and a way to put a policy text into it.
class PolicyFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& strText)
    {
        std::string strPath = m_dir.Sub("policy.json");
        // The stream is a temporary, flushed and closed at the end of this statement, so the file
        // is complete before its path is returned.
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
        return strPath;
    }

    CScratchDir m_dir;
};

TEST_F(PolicyFileTest, LoadsUsersAndGroupsByIdAndByName)
{
    // Ids and names are mixed on purpose: "root" among the users must end up as uid 0, among the
    // groups as gid 0.
    const std::string strPath = Write(R"({
      "names": [{"name": "engine", "users": [0]}, {"prefix": "ui-", "users": [1000, "root"], "groups": ["root", 27]}],
      "unlisted_names": "deny",
      "send": [{"prefix": "T_CMD_", "users": [0]}],
      "receive": [{"type": "T_EVT_CREDENTIAL"}],
      "introspect": {"users": [0], "groups": ["root"]}
    })");
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    ASSERT_TRUE(ksu::LoadPolicyFile(strPath, pPolicy, strError)) << strError;
    EXPECT_TRUE(pPolicy->bDenyUnlistedNames);
    ksu::PolicyPeer user;
    // A peer is described by texts such as "uid 1000", so names in the file have to be resolved to
    // ids at load time for a rule to match.
    user.vecPrincipal = {"uid 1000", "gid 1000"};
    ksu::PolicyPeer member;
    member.vecPrincipal = {"uid 1001", "gid 1001", "gid 27"};
    EXPECT_TRUE(pPolicy->MayTakeName(user, "ui-tray"));
    // Uid 1001 is not among the rule's users; the peer gets in through its extra group, gid 27.
    EXPECT_TRUE(pPolicy->MayTakeName(member, "ui-tray"));
    EXPECT_FALSE(pPolicy->MayTakeName(user, "engine"));
    // No rule matches "scanner", so unlisted_names decides, and it says deny.
    EXPECT_FALSE(pPolicy->MayTakeName(user, "scanner"));
    EXPECT_FALSE(pPolicy->MaySend(user, "T_CMD_STOP"));
    // A rule without users or groups is the server's user's alone.
    ksu::PolicyPeer root;
    root.vecPrincipal = {"uid 0", "gid 0"};
    // Root gets no exemption here. The check takes two steps: FirstMatch finds the rule for the
    // type, and MayReceive holds the peer against it.
    EXPECT_FALSE(pPolicy->MayReceive(root, pPolicy->receive.FirstMatch("T_EVT_CREDENTIAL")));
    EXPECT_TRUE(pPolicy->MayIntrospect(root));
    EXPECT_FALSE(pPolicy->MayIntrospect(user));
}

TEST_F(PolicyFileTest, WithoutIntrospectRootMayAsk)
{
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    // An empty object is a complete policy, and the newline after it does not count as trailing
    // data.
    ASSERT_TRUE(ksu::LoadPolicyFile(Write("{}\n"), pPolicy, strError)) << strError;
    ksu::PolicyPeer root;
    root.vecPrincipal = {"uid 0"};
    EXPECT_TRUE(pPolicy->MayIntrospect(root));
}

// One text that must be refused. pszWhy is the full reason after the path, not a fragment, so a
// changed message fails the row.
struct BadFile {
    const char* pszName;
    std::string strText;
    const char* pszWhy;
};

// gtest finds this by argument lookup when it prints a parameter; without it the output would be a
// dump of the struct's raw bytes.
void PrintTo(const BadFile& test, std::ostream* pOut) { *pOut << test.pszName; }

// Derives from PolicyFileTest to reuse Write and its directory, and adds the table row as
// parameter.
class PolicyBadFileTest : public PolicyFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(PolicyBadFileTest, IsRefusedWholeWithTheFileAndTheReason)
{
    const std::string strPath = Write(GetParam().strText);
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    EXPECT_FALSE(ksu::LoadPolicyFile(strPath, pPolicy, strError));
    // A refused file must leave the caller's pointer null, so no half-read policy can be put to
    // use.
    EXPECT_EQ(pPolicy, nullptr);
    EXPECT_EQ(strError, "policy " + strPath + ": " + GetParam().pszWhy);
}

// Byte positions count from 0: in "{} {}" the second value starts at byte 3, and the bad byte in
// the NotUtf8 row is at 19. Rules count from 1, so "rule 1" is the first in its list. The
// OverOneMebibyte row is valid JSON, 1048576 blanks between two braces, so only its size of
// 1048578 bytes can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Files, PolicyBadFileTest,
    ::testing::Values(
        BadFile{"NotJson", "{", "is not one JSON value: Missing a name for object member. (at byte 1)"},
        BadFile{"TrailingData", "{} {}",
                "is not one JSON value: The document root must not be followed by other values. (at byte 3)"},
        BadFile{"NotUtf8", "{\"names\":[{\"name\":\"\xff\"}]}",
                "is not one JSON value: Invalid encoding in string. (at byte 19)"},
        BadFile{"NotAnObject", "[]", "is not a JSON object"},
        BadFile{"DuplicateTopKey", R"({"send":[],"send":[]})", "has the key \"send\" twice"},
        BadFile{"DuplicateRuleKey", R"({"send":[{"type":"a","type":"b"}]})", "has the key \"type\" twice"},
        BadFile{"UnknownKey", R"({"own":[]})", "unknown key \"own\""},
        BadFile{"UnknownRuleKey", R"({"send":[{"type":"a","sids":[]}]})", "\"send\" rule 1: unknown key \"sids\""},
        BadFile{"NameKeyInSend", R"({"send":[{"name":"a"}]})", "\"send\" rule 1: unknown key \"name\""},
        BadFile{"BothMatchKeys", R"({"names":[{"name":"a","prefix":"b"}]})",
                "\"names\" rule 1 needs either \"name\" or \"prefix\""},
        BadFile{"NoMatchKey", R"({"receive":[{"users":[0]}]})",
                "\"receive\" rule 1 needs either \"type\" or \"prefix\""},
        BadFile{"UnlistedMaybe", R"({"unlisted_names":"maybe"})",
                "\"unlisted_names\" is neither \"allow\" nor \"deny\""},
        BadFile{"ListNotArray", R"({"names":{}})", "\"names\" is not an array"},
        BadFile{"RuleNotObject", R"({"names":["a"]})", "\"names\" rule 1 is not an object"},
        BadFile{"MatchNotString", R"({"names":[{"name":1}]})", "\"names\" rule 1: \"name\" is not a string"},
        BadFile{"UsersNotArray", R"({"send":[{"type":"a","users":0}]})", "\"send\" rule 1: \"users\" is not an array"},
        BadFile{"NegativeUid", R"({"send":[{"type":"a","users":[-1]}]})",
                "\"send\" rule 1: a user is neither an id nor a name"},
        BadFile{"UnknownUser", R"({"send":[{"type":"a","users":["no-such-user-here"]}]})",
                "\"send\" rule 1: unknown user \"no-such-user-here\""},
        BadFile{"UnknownGroup", R"({"send":[{"type":"a","groups":["no-such-group-here"]}]})",
                "\"send\" rule 1: unknown group \"no-such-group-here\""},
        BadFile{"IntrospectNotObject", R"({"introspect":[]})", "\"introspect\" is not an object"},
        BadFile{"IntrospectMatchKey", R"({"introspect":{"name":"a"}})", "\"introspect\": unknown key \"name\""},
        BadFile{"OverOneMebibyte", "{" + std::string(1024 * 1024, ' ') + "}", "is larger than 1 MiB"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.pszName); });

// The README's example, as the package ships it: the engine's and the hub's names
// are root's, the tray's the desktop user's.
TEST_F(PolicyFileTest, ThePackagedExampleLoads)
{
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    // The path is a macro that the build has to define, so the test reads the example file itself
    // rather than a copy of its text.
    ASSERT_TRUE(ksu::LoadPolicyFile(NORVA_POLICY_EXAMPLE, pPolicy, strError)) << strError;
    ksu::PolicyPeer desktop;
    desktop.vecPrincipal = {"uid 1000", "gid 1000"};
    EXPECT_TRUE(pPolicy->MayTakeName(desktop, "ui-tray"));
    // These names are tried as the desktop user, who must be turned away from each; pszName in the
    // message tells which one failed.
    for (const char* pszName : {"engine", "protocol_ipc_client", "host", "hub-monitor"}) {
        EXPECT_FALSE(pPolicy->MayTakeName(desktop, pszName)) << pszName;
    }
    EXPECT_FALSE(pPolicy->MaySend(desktop, "T_CMD_SCAN"));
}

TEST_F(PolicyFileTest, AMissingFileIsRefused)
{
    std::shared_ptr<const ksu::CPolicy> pPolicy;
    std::string strError;
    // The directory exists but nothing was written under this name, so only the file itself is
    // missing.
    const std::string strPath = m_dir.Sub("absent.json");
    EXPECT_FALSE(ksu::LoadPolicyFile(strPath, pPolicy, strError));
    // A missing file is an error with its own reason, not an empty policy.
    EXPECT_EQ(strError, "policy " + strPath + ": cannot be read (missing or not accessible)");
}

}  // namespace
}  // namespace test
}  // namespace norva
