// Where the endpoint lives and when the server refuses to listen there.
#include "norvaProtocol/Wire.h"
#include "RuntimeDir.h"
#include "TransportSupport.h"
#include "linux/UnixSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives the server's listen path against real directories and sockets, then reads back the
// outcome through file modes, return codes, the log and the listen failure text. Each test sets
// its environment variables first, because the socket path and the access rules follow from them.
// It then calls StartServer() where success is expected, or InitServer() and IpcServerListen()
// where a refusal is. Rival servers run in a child process, which gets a copy of the environment
// as it stands when spawned. Tables of cases supply directory modes, ways to spoil a directory and
// client lookup orders.
extern char** environ;

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// Uses lstat, so a symlink is reported as itself. The result keeps the file type bits: callers
// test them with S_ISDIR and the like, or mask with 07777 to compare permissions.
mode_t ModeOf(const std::string& strPath)
{
    struct stat st {};
    EXPECT_EQ(::lstat(strPath.c_str(), &st), 0) << strPath;
    return st.st_mode;
}

// The helper server of TestServerMain.cpp in a process of its own.
class CHelperServer {
public:
    CHelperServer()
    {
        int stdinPipe[2];
        int stdoutPipe[2];
        EXPECT_EQ(::pipe(stdinPipe), 0);
        EXPECT_EQ(::pipe(stdoutPipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order added, so the pipe ends reach descriptors 0
        // and 1 before the parent's ends are closed.
        posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], STDOUT_FILENO);
        // If the child kept this write end, closing m_nStdin in the parent would never give the
        // helper end of file, and Stop() would wait forever.
        posix_spawn_file_actions_addclose(&actions, stdinPipe[1]);
        posix_spawn_file_actions_addclose(&actions, stdoutPipe[0]);
        char szPath[] = KSUIPC_TEST_SERVER;
        char* argv[] = {szPath, nullptr};
        // Passing environ hands over what SetEnv() has set so far; later changes in the test do
        // not reach the helper.
        EXPECT_EQ(::posix_spawn(&m_nPid, szPath, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(stdinPipe[0]);
        ::close(stdoutPipe[1]);
        m_nStdin = stdinPipe[1];
        m_nStdout = stdoutPipe[0];
    }
    ~CHelperServer()
    {
        Stop();
        ::close(m_nStdout);
    }
    // The first line the helper printed.
    std::string ReadLine() const
    {
        std::string strLine;
        char c;
        // Reads byte by byte to take nothing beyond the newline. End of file also ends the loop,
        // so a helper that dies early yields a short line and a failed check, not a hang.
        while (::read(m_nStdout, &c, 1) == 1 && c != '\n') {
            strLine.push_back(c);
        }
        return strLine;
    }
    // Ends the helper; its exit status.
    int Stop()
    {
        // The destructor calls Stop() again after a test has done so; the -1 keeps the descriptor
        // from being closed twice.
        if (m_nStdin >= 0) {
            ::close(m_nStdin);
            m_nStdin = -1;
        }
        return Wait();
    }
    // SIGKILL cannot be caught, so the helper gets no chance to remove its socket file. Its stdin
    // pipe stays open until Stop() closes it.
    int Kill()
    {
        ::kill(m_nPid, SIGKILL);
        return Wait();
    }

private:
    int Wait()
    {
        // Reaps the child once; later calls return the stored status.
        if (m_nPid > 0) {
            ::waitpid(m_nPid, &m_nStatus, 0);
            m_nPid = -1;
        }
        return m_nStatus;
    }

    pid_t m_nPid = -1;
    // The raw status from waitpid, not an exit code: 0 means a normal exit with code 0.
    int m_nStatus = 0;
    int m_nStdin = -1;
    int m_nStdout = -1;
};

class RuntimeDirTest : public ServerTest {};

// The reason of the last failed listen, as the host asks for it.
std::string ListenFailure()
{
    // The call with a null buffer gives the length without the terminator. A reason of 20
    // characters needs 21 bytes and is cut back to 20 below; no failure gives one byte, cut back
    // to an empty string.
    std::string strReason(static_cast<size_t>(IpcServerListenFailure(nullptr, 0)) + 1, '\0');
    IpcServerListenFailure(&strReason[0], static_cast<int>(strReason.size()));
    strReason.resize(strReason.size() - 1);
    return strReason;
}

// Root may give the endpoint any group, anyone else one of its own.
gid_t GroupForTheEndpoint() { return ::geteuid() == 0 ? 12345 : ::getegid(); }

// The first fields after the name describe the setup, the last two the permission bits expected
// once the server listens.
struct AccessModeCase {
    const char* pszName;
    const char* pszAllowedUids;  // null: unset
    bool bAllowGroup;            // NORVA_IPC_ALLOW_GID: GroupForTheEndpoint()
    mode_t nExistingMode;        // 0: the server makes the directory
    mode_t nDirMode;
    mode_t nSocketMode;
};

class RuntimeDirAccessTest : public RuntimeDirTest, public ::testing::WithParamInterface<AccessModeCase> {};

// Each start sets the modes anew: a directory left open by an earlier list closes again.
TEST_P(RuntimeDirAccessTest, OpensTheDirectoryAndSocketJustForTheAllowList)
{
    const AccessModeCase& test = GetParam();
    const std::string strDir = m_pDir->Path() + "/sub";
    if (test.nExistingMode != 0) {
        ASSERT_EQ(::mkdir(strDir.c_str(), 0700), 0);
        // The mode given to mkdir is narrowed by the umask, so chmod sets the exact starting mode.
        ASSERT_EQ(::chmod(strDir.c_str(), test.nExistingMode), 0);
    }
    SetEnv("NORVA_IPC_DIR", strDir);
    if (test.pszAllowedUids != nullptr) {
        SetEnv("NORVA_IPC_ALLOW_UIDS", test.pszAllowedUids);
    }
    if (test.bAllowGroup) {
        SetEnv("NORVA_IPC_ALLOW_GID", std::to_string(GroupForTheEndpoint()));
    }
    StartServer();
    // NORVA_IPC_DIR is used as it stands, with no "norva" subdirectory added.
    ASSERT_EQ(SocketPath(), strDir + "/" + ksu::kIpcEndpointName);
    EXPECT_TRUE(S_ISDIR(ModeOf(strDir)));
    EXPECT_TRUE(S_ISSOCK(ModeOf(SocketPath())));
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one
    // fails the comparison.
    EXPECT_EQ(ModeOf(strDir) & 07777, test.nDirMode);
    EXPECT_EQ(ModeOf(SocketPath()) & 07777, test.nSocketMode);
    // Modes 0710 and 0660 admit the intended group only if both the directory and the socket
    // belong to it.
    if (test.bAllowGroup) {
        for (const std::string& strPath : {strDir, SocketPath()}) {
            struct stat st {};
            ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, GroupForTheEndpoint()) << strPath;
        }
    }
}

// A listed uid other than the owner comes in through the bits for others: 0711 lets it reach the
// socket without listing the directory, and 0666 lets it connect, which needs write permission.
// Root passes without such bits, so a list of just "0" changes nothing. A group alone gets 0710
// and 0660; with another uid listed too, the wider modes apply.
INSTANTIATE_TEST_SUITE_P(
    Lists, RuntimeDirAccessTest,
    ::testing::Values(AccessModeCase{"NoList", nullptr, false, 0, 0700, 0600},
                      AccessModeCase{"AnotherUid", "12345", false, 0, 0711, 0666},
                      AccessModeCase{"OnlyRoot", "0", false, 0, 0700, 0600},
                      AccessModeCase{"AGroup", nullptr, true, 0, 0710, 0660},
                      AccessModeCase{"AGroupAndAnotherUid", "12345", true, 0, 0711, 0666},
                      AccessModeCase{"AnOpenDirectoryClosesWithoutAList", nullptr, false, 0755, 0700, 0600},
                      AccessModeCase{"AListedDirectoryClosesWithoutAList", nullptr, false, 0711, 0700, 0600}),
    [](const ::testing::TestParamInfo<AccessModeCase>& info) { return std::string(info.param.pszName); });

TEST_F(RuntimeDirTest, FallsBackToTheUsersRuntimeDirectoryThenTheDefault)
{
    ::unsetenv("NORVA_IPC_DIR");
    // Nothing listens here, so this directory need not exist. Unlike NORVA_IPC_DIR, it gets a
    // "norva" subdirectory.
    SetEnv("XDG_RUNTIME_DIR", "/run/user/test");
    EXPECT_EQ(SocketPath(), std::string("/run/user/test/norva/") + ksu::kIpcEndpointName);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SocketPath(), ksu::DefaultRuntimeDirectory(::geteuid()) + "/" + ksu::kIpcEndpointName);
}

TEST(DefaultRuntimeDirTest, RootServesFromRunAnyoneElseFromTmp)
{
    EXPECT_EQ(ksu::DefaultRuntimeDirectory(0), "/run/norva");
    // The uid in the name keeps the directories of different users apart in the shared /tmp.
    EXPECT_EQ(ksu::DefaultRuntimeDirectory(1000), "/tmp/norva-1000");
}

struct ClientLookupCase {
    const char* pszName;
    const char* pszIpcDir;  // null: unset
    const char* pszXdgDir;
    std::vector<std::string> vecDir;  // where the client looks, in order
};

class ClientLookupTest : public RuntimeDirTest, public ::testing::WithParamInterface<ClientLookupCase> {};

TEST_P(ClientLookupTest, LooksInTheSystemDirectoryAfterItsOwnUnlessTold)
{
    // Both variables are either set or removed in each case, so values from the environment of the
    // test run cannot change the result.
    for (const auto& setting : {std::make_pair("NORVA_IPC_DIR", GetParam().pszIpcDir),
                                std::make_pair("XDG_RUNTIME_DIR", GetParam().pszXdgDir)}) {
        if (setting.second != nullptr) {
            SetEnv(setting.first, setting.second);
        } else {
            ::unsetenv(setting.first);
        }
    }
    std::vector<std::string> vecExpected;
    for (const std::string& strDir : GetParam().vecDir) {
        vecExpected.push_back(strDir + "/" + ksu::kIpcEndpointName);
    }
    // Comparing whole lists also checks the order and that no address appears twice.
    EXPECT_EQ(ksu::ClientEndpointAddresses(ksu::kIpcEndpointName), vecExpected);
}

// NORVA_IPC_DIR silences both other places, even when XDG_RUNTIME_DIR is set. Without it the
// client tries its own directory, then /run/norva. For root those two are the same, so the last
// case expects one entry when run as root and two otherwise.
INSTANTIATE_TEST_SUITE_P(
    Settings, ClientLookupTest,
    ::testing::Values(
        ClientLookupCase{"Told", "/srv/hub", "/run/user/7", {"/srv/hub"}},
        ClientLookupCase{"ToldTheSystemDirectory", "/run/norva", nullptr, {"/run/norva"}},
        ClientLookupCase{"UserRuntimeDirectory", nullptr, "/run/user/7", {"/run/user/7/norva", "/run/norva"}},
        ClientLookupCase{"NoSetting", nullptr, nullptr,
                         ::geteuid() == 0
                             ? std::vector<std::string>{"/run/norva"}
                             : std::vector<std::string>{ksu::DefaultRuntimeDirectory(::geteuid()), "/run/norva"}}),
    [](const ::testing::TestParamInfo<ClientLookupCase>& info) { return std::string(info.param.pszName); });

struct UnsafeDirCase {
    const char* pszName;
    // Makes the directory unsafe; false when this system cannot.
    bool (*fnSpoil)(const std::string& strDir);
    // A part of the message, looked for both in the log and in the listen failure text.
    const char* pszLogText;
};

class UnsafeDirTest : public RuntimeDirTest, public ::testing::WithParamInterface<UnsafeDirCase> {};

// A refused listen leaves the server ready for a new init and listen.
TEST_P(UnsafeDirTest, RefusesToListenThere)
{
    const std::string strDir = m_pDir->Path() + "/dir";
    ASSERT_EQ(::mkdir(strDir.c_str(), 0700), 0);
    if (!GetParam().fnSpoil(strDir)) {
        GTEST_SKIP() << "needs root";
    }
    SetEnv("NORVA_IPC_DIR", strDir);
    ASSERT_EQ(InitServer(), 0);
    EXPECT_NE(IpcServerListen(ksu::kIpcEndpointName), 0);
    EXPECT_TRUE(Log().Contains(GetParam().pszLogText)) << ::testing::PrintToString(Log().Lines());
    EXPECT_NE(ListenFailure().find(GetParam().pszLogText), std::string::npos) << ListenFailure();
    // The parent of the spoiled directory is acceptable, so the same process can now start; the
    // success also clears the stored failure reason.
    SetEnv("NORVA_IPC_DIR", m_pDir->Path());
    StartServer();
    EXPECT_EQ(ListenFailure(), "");
}

// One write bit beyond the owner's is enough for a refusal, as 0702 shows. The symlink points to a
// directory that still has mode 0700, so it is the link itself that is refused.
INSTANTIATE_TEST_SUITE_P(
    Dirs, UnsafeDirTest,
    ::testing::Values(
        UnsafeDirCase{"GroupWritable", [](const std::string& d) { return ::chmod(d.c_str(), 0770) == 0; },
                      "writable by group or others"},
        UnsafeDirCase{"OthersWritable", [](const std::string& d) { return ::chmod(d.c_str(), 0702) == 0; },
                      "writable by group or others"},
        UnsafeDirCase{"NotADirectory",
                      [](const std::string& d) {
                          ::rmdir(d.c_str());
                          // The temporary stream is closed at the end of the statement, so the
                          // file is complete before the server looks at it.
                          std::ofstream(d) << "file";
                          return true;
                      },
                      "is not a directory"},
        UnsafeDirCase{"Symlink",
                      [](const std::string& d) {
                          const std::string strTarget = d + "-target";
                          return ::rename(d.c_str(), strTarget.c_str()) == 0 &&
                                 ::symlink(strTarget.c_str(), d.c_str()) == 0;
                      },
                      "is not a directory"},
        UnsafeDirCase{"OwnedByAnotherUser",
                      [](const std::string& d) { return ::geteuid() == 0 && ::chown(d.c_str(), 12345, 12345) == 0; },
                      "belongs to uid 12345"}),
    [](const ::testing::TestParamInfo<UnsafeDirCase>& info) { return std::string(info.param.pszName); });

// Closing a bound socket leaves its file behind with nobody to answer, as after a crash. The
// client then proves that the new socket serves at the same path.
TEST_F(RuntimeDirTest, RemovesAStaleSocketFirst)
{
    ::close(BindUnixSocket(SocketPath()));
    StartServer();
    EXPECT_TRUE(Log().Contains("removing the stale socket"));
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
}

TEST_F(RuntimeDirTest, RefusesAPathThatIsNotASocket)
{
    std::ofstream(SocketPath()) << "keep me";
    ASSERT_EQ(InitServer(), 0);
    // Only a socket counts as stale; any other file at the path stops the listen and stays.
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EEXIST);
    EXPECT_TRUE(S_ISREG(ModeOf(SocketPath())));
}

TEST_F(RuntimeDirTest, RefusesToListenWhileAnotherServerAnswers)
{
    CHelperServer helper;
    // Waiting for this line ensures that the helper holds the endpoint before this process tries
    // to take it.
    ASSERT_EQ(helper.ReadLine(), "ready");
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EADDRINUSE);
    EXPECT_TRUE(Log().Contains("another server answers"));
    // The other server keeps its socket.
    CTransportClient client;
    CClientInbox inbox;
    ASSERT_EQ(client.Connect(ksu::kIpcEndpointName, "probe", kConnectTimeoutMs, inbox.MessageCallback()), 0);
    // The welcome text tells the servers apart: the helper says "helper", a server in this process
    // kVersion.
    EXPECT_EQ(client.Welcome(), "helper");
    client.Close();
    EXPECT_EQ(helper.Stop(), 0);
    // No second InitServer() is needed: the refused listen left the server initialised, and the
    // endpoint is free now.
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), 0);
}

// A second server refused at a live endpoint leaves its directory and socket
// as the first one set them, whatever access it would have given them.
TEST_F(RuntimeDirTest, ARefusedServerChangesNothingOfTheLiveEndpoint)
{
    // Set before the helper is spawned and removed afterwards, so the two servers want different
    // modes: 0711 and 0666 for the helper, 0700 and 0600 for this one.
    SetEnv("NORVA_IPC_ALLOW_UIDS", "12345");
    CHelperServer helper;
    ASSERT_EQ(helper.ReadLine(), "ready");
    ASSERT_EQ(ModeOf(m_pDir->Path()) & 07777, 0711u);
    ::unsetenv("NORVA_IPC_ALLOW_UIDS");
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EADDRINUSE);
    EXPECT_EQ(ModeOf(m_pDir->Path()) & 07777, 0711u);
    EXPECT_EQ(ModeOf(SocketPath()) & 07777, 0666u);
    EXPECT_EQ(helper.Stop(), 0);
}

// Two servers started at once on a stale socket: the one that does not hold the
// lock neither removes the socket nor listens, even where no server answers yet.
TEST_F(RuntimeDirTest, TheLockKeepsASecondServerFromServing)
{
    ::close(BindUnixSocket(SocketPath()));
    const std::string strLock = SocketPath() + ".lock";
    const int nLock = ::open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nLock, 0);
    // A flock belongs to the open file, not to the process, so this lock also shuts out the server
    // in this same process, which opens the lock file itself.
    ASSERT_EQ(::flock(nLock, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EADDRINUSE);
    EXPECT_TRUE(Log().Contains("another server answers"));
    EXPECT_FALSE(Log().Contains("removing the stale socket"));
    EXPECT_TRUE(S_ISSOCK(ModeOf(SocketPath())));
    ::close(nLock);
    // Closing the descriptor released the lock, so the stale socket no longer stands in the way.
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), 0);
}

struct ParentCase {
    const char* pszName;
    mode_t nParentMode;
    bool bRefused;
};

class RuntimeDirParentTest : public RuntimeDirTest, public ::testing::WithParamInterface<ParentCase> {};

// Whoever may write the parent may move the directory away under the server.
TEST_P(RuntimeDirParentTest, RefusesAParentOthersMayWriteUnlessItIsSticky)
{
    const std::string strParent = m_pDir->Path() + "/parent";
    ASSERT_EQ(::mkdir(strParent.c_str(), 0700), 0);
    // Under a umask of 022, mkdir alone would turn 0777 into 0755 and so change the expected
    // outcome.
    ASSERT_EQ(::chmod(strParent.c_str(), GetParam().nParentMode), 0);
    SetEnv("NORVA_IPC_DIR", strParent + "/norva");
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName) != 0, GetParam().bRefused);
    EXPECT_EQ(Log().Contains("is writable by group or others and not sticky"), GetParam().bRefused)
        << ::testing::PrintToString(Log().Lines());
}

// In a sticky directory only the owner of an entry, the owner of the directory or root may rename
// or remove it, so 01777 is accepted although everyone may write there.
INSTANTIATE_TEST_SUITE_P(
    Parents, RuntimeDirParentTest,
    ::testing::Values(ParentCase{"OthersMayWrite", 0777, true}, ParentCase{"TheGroupMayWrite", 0770, true},
                      ParentCase{"StickyLikeTmp", 01777, false}, ParentCase{"OnlyItsOwner", 0755, false}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return std::string(info.param.pszName); });

TEST_F(RuntimeDirTest, TakesOverFromAServerThatDied)
{
    CHelperServer helper;
    ASSERT_EQ(helper.ReadLine(), "ready");
    helper.Kill();
    // Confirms that the killed helper left its socket file, without which the start below would
    // prove nothing about taking over.
    ASSERT_TRUE(S_ISSOCK(ModeOf(SocketPath())));
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    EXPECT_EQ(client.Welcome(), kVersion);
}

}  // namespace
}  // namespace test
}  // namespace norva
