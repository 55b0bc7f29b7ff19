// The client's judgement of the server behind a connected pipe. Wine runs every
// process as one user, so no server of another user can be met here: the
// decision is driven with the SIDs it would read.
#include "Handle.h"
#include "PipePeer.h"
#include "ServerIdentity.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace norva {
namespace test {
namespace {

constexpr const char* kOwnSid = "S-1-5-21-1-2-3-1000";
constexpr unsigned long kServerPid = 77;

struct ServerCase {
    const char* pszName;
    const char* pszServerSid;
    int nResult;
};

class JudgeServerTest : public ServerTest, public ::testing::WithParamInterface<ServerCase> {};

// The client runs as kOwnSid and lists ...-2000.
TEST_P(JudgeServerTest, AdmitsItsOwnUserSystemAndTheListed)
{
    ksu::PipePeer server;
    server.nPid = kServerPid;
    server.strSid = GetParam().pszServerSid;
    EXPECT_EQ(ksu::JudgeServer(server, kOwnSid, {"S-1-5-21-1-2-3-2000"}), GetParam().nResult);
    const std::string strRefusal = std::string("refused the server with SID ") + GetParam().pszServerSid + " (pid " +
                                   std::to_string(kServerPid) + "): not an admitted user";
    EXPECT_EQ(Log().Contains(strRefusal), GetParam().nResult != 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, JudgeServerTest,
                         ::testing::Values(ServerCase{"OwnUser", kOwnSid, 0}, ServerCase{"System", "S-1-5-18", 0},
                                           ServerCase{"Listed", "S-1-5-21-1-2-3-2000", 0},
                                           ServerCase{"AnotherUser", "S-1-5-21-1-2-3-1001", EACCES},
                                           // Administrators is a group; a server runs as a user.
                                           ServerCase{"AdministratorsGroup", "S-1-5-32-544", EACCES}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                             return std::string(info.param.pszName);
                         });

class VerifyServerTest : public ServerTest {};

// The endpoint's one instance is this process's own.
TEST_F(VerifyServerTest, AdmitsAServerOfItsOwnUser)
{
    const CSilentEndpoint endpoint;
    const ksu::CHandle pipe(
        ::CreateFileA(SocketPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe.Valid());
    EXPECT_EQ(ksu::VerifyServer(pipe.Get()), 0);
}

// Not knowing who serves is no reason to trust it.
TEST_F(VerifyServerTest, RefusesWhenTheServersUserCannotBeRead)
{
    EXPECT_EQ(ksu::VerifyServer(::GetCurrentProcess()), EACCES);
    EXPECT_TRUE(Log().Contains("refused the server (pid 0): cannot read its user"));
}

}  // namespace
}  // namespace test
}  // namespace norva
