// The client's judgement of the server behind a connected socket.
#include "ServerIdentity.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace norva {
namespace test {
namespace {

// Checks which server users a client accepts, first by giving JudgeServer() credentials built by
// hand, then by giving VerifyServer() real descriptors whose peer can or cannot be identified.
// Both return 0 for an admitted server and EACCES for a refused one, and refusals are logged.
constexpr uid_t kOwnUid = 1000;
constexpr pid_t kServerPid = 77;

struct ServerCase {
    const char* pszName;
    uid_t nServerUid;
    int nResult;
};

class JudgeServerTest : public ServerTest, public ::testing::WithParamInterface<ServerCase> {};

// The client runs as kOwnUid and lists 2000.
TEST_P(JudgeServerTest, AdmitsItsOwnUserRootAndTheListed)
{
    // Filling in the credentials by hand needs neither root nor a process of another user.
    ucred cred{};
    cred.pid = kServerPid;
    cred.uid = GetParam().nServerUid;
    EXPECT_EQ(ksu::JudgeServer(cred, kOwnUid, {2000}), GetParam().nResult);
    const std::string strRefusal = "refused the server with uid " + std::to_string(GetParam().nServerUid) + " (pid " +
                                   std::to_string(kServerPid) + "): not an admitted user";
    // The line must be present after a refusal and absent after an admission.
    EXPECT_EQ(Log().Contains(strRefusal), GetParam().nResult != 0);
}

// Uid 1001 is neither 1000, root nor the listed 2000, so it alone is refused.
INSTANTIATE_TEST_SUITE_P(Servers, JudgeServerTest,
                         ::testing::Values(ServerCase{"OwnUser", kOwnUid, 0}, ServerCase{"Root", 0, 0},
                                           ServerCase{"Listed", 2000, 0}, ServerCase{"AnotherUser", 1001, EACCES}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                             return std::string(info.param.pszName);
                         });

class VerifyServerTest : public ServerTest {};

TEST_F(VerifyServerTest, AdmitsAPeerOfItsOwnUser)
{
    // This process makes both ends, so the peer has its own uid.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(ksu::VerifyServer(fds[0]), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

// Not knowing who serves is no reason to trust it.
TEST_F(VerifyServerTest, RefusesWhenTheCredentialsCannotBeRead)
{
    // A pipe is not a socket, so it has no peer credentials.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(ksu::VerifyServer(fds[0]), EACCES);
    EXPECT_TRUE(Log().Contains("refused the server: cannot read its credentials"));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace test
}  // namespace norva
