// Reading who is at either end of a pipe. Wine runs every process as one
// user, so a refused peer cannot connect here; the policy's own tests cover the
// refusal, these the identity it is given.
#include "Handle.h"
#include "PipePeer.h"
#include "Sid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A fixed name with a single instance: two runs of this program at the same time would collide in
// SetUp.
constexpr const char* kPipeName = "\\\\.\\pipe\\ksuIpc-peer-test";

// Both ends of one pipe instance, made by this process.
class PipePeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first-instance flag makes creation fail when the name is taken, so the client below
        // cannot reach a pipe of another process.
        m_server.Reset(::CreateNamedPipeA(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr));
        ASSERT_TRUE(m_server.Valid());
        // No ConnectNamedPipe is needed: a client that opens a fresh instance is connected
        // already. Identification level lets the server read who the client is, but not act as
        // that user.
        m_client.Reset(::CreateFileA(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        ASSERT_TRUE(m_client.Valid());
    }

    static void ExpectThisProcess(const ksu::PipePeer& peer)
    {
        EXPECT_EQ(peer.nPid, ::GetCurrentProcessId());
        EXPECT_EQ(peer.strSid, ksu::CurrentUserSid());
        // Guards the comparison above, which two empty texts would also pass.
        EXPECT_EQ(peer.strSid.rfind("S-1-", 0), 0u) << peer.strSid;
    }

    ksu::CHandle m_server;
    ksu::CHandle m_client;
};

TEST_F(PipePeerTest, ReadsTheClientsProcessAndUser)
{
    ksu::PipePeer peer;
    ASSERT_TRUE(ksu::ReadPipePeer(m_server.Get(), peer));
    ExpectThisProcess(peer);
}

TEST_F(PipePeerTest, ReadsTheServersProcessAndUser)
{
    ksu::PipePeer peer;
    ASSERT_TRUE(ksu::ReadPipeServer(m_client.Get(), peer));
    ExpectThisProcess(peer);
}

TEST_F(PipePeerTest, FailsForAHandleThatIsNoPipe)
{
    ksu::PipePeer client;
    // The pseudo handle of this process stands for no pipe, so both reads must fail and leave a
    // reason in nError.
    EXPECT_FALSE(ksu::ReadPipePeer(::GetCurrentProcess(), client));
    EXPECT_NE(client.nError, 0u);
    ksu::PipePeer server;
    EXPECT_FALSE(ksu::ReadPipeServer(::GetCurrentProcess(), server));
    EXPECT_NE(server.nError, 0u);
}

struct CanonicalCase {
    const char* pszName;
    const char* pszText;
    const char* pszCanonical;
};

class CanonicalSidTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalSidTest, GivesTheSystemsSpelling)
{
    // A text that is no SID gives an empty result, not an error. Blanks are not trimmed, so "
    // S-1-5-18" counts as none, while the alias BA becomes S-1-5-32-544, the Administrators group.
    EXPECT_EQ(ksu::CanonicalSid(GetParam().pszText), GetParam().pszCanonical);
}

INSTANTIATE_TEST_SUITE_P(Texts, CanonicalSidTest,
                         ::testing::Values(CanonicalCase{"Canonical", "S-1-5-18", "S-1-5-18"},
                                           CanonicalCase{"LowerCase", "s-1-5-32-544", "S-1-5-32-544"},
                                           CanonicalCase{"Alias", "BA", "S-1-5-32-544"}, CanonicalCase{"Empty", "", ""},
                                           CanonicalCase{"Blank", " S-1-5-18", ""},
                                           CanonicalCase{"Garbage", "S-1-five", ""}),
                         [](const ::testing::TestParamInfo<CanonicalCase>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace
