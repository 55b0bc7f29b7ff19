// No C++ exception leaves the client's C API: a client process whose user may
// start no more threads gets an error code from connect, not an abort.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace norva {
namespace test {
namespace {

// A user of its own: the limit counts the processes of the user, and root's
// processes are not limited at all.
constexpr int64_t kClientUid = 65532;

class CClientThreadLimitTest : public CHubTest {};

TEST_F(CClientThreadLimitTest, ConnectWithoutThreadsAnswersEagain)
{
    ChildSpec spec;
    spec.vecArgv = {NORVA_IT_THREAD_LIMIT_CLIENT_FILE};
    spec.strStderrPath = m_scratch.Sub("client.stderr");
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(m_scratch.Path().c_str(), 0711), 0);
        StartHub({"--allow-uid", std::to_string(kClientUid)});
        spec.nUid = kClientUid;
        spec.nGid = kClientUid;
    } else {
        StartHub();
    }
    CChildProcess client(spec);
    EXPECT_EQ(client.WaitExit(kDeadline), 0) << ReadWholeFile(spec.strStderrPath);
    EXPECT_TRUE(m_pHub->WaitForLog("ClientDisConnectNotify : thread-limit"));
}

}  // namespace
}  // namespace test
}  // namespace norva
