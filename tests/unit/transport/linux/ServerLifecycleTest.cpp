// Shutdown and the socket file: only the server's own file is removed.
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace norva {
namespace test {
namespace {

class ServerLifecyclePosixTest : public ServerTest {};

TEST_F(ServerLifecyclePosixTest, ShutdownLeavesAFileThatReplacedItsSocket)
{
    StartServer();
    ASSERT_EQ(::unlink(SocketPath().c_str()), 0);
    std::ofstream(SocketPath()) << "not the server's";
    IpcShutdownServer();
    struct stat st {};
    EXPECT_EQ(::lstat(SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace test
}  // namespace norva
