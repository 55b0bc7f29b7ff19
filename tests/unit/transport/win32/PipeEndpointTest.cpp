// The endpoint on Windows: the pipe's name, and one server per name.
#include "Handle.h"
#include "norvaProtocol/Wire.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// The helper server of TestServerMain.cpp, beside this program, in a process of its own.
class CHelperServer {
public:
    // Starts the helper with its stdin and stdout on pipes held by this object. A constructor
    // cannot use ASSERT, which returns a value-less result, so failures are recorded with EXPECT
    // and the construction goes on.
    CHelperServer()
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE hStdinRead = nullptr;
        HANDLE hStdinWrite = nullptr;
        HANDLE hStdoutRead = nullptr;
        HANDLE hStdoutWrite = nullptr;
        EXPECT_TRUE(::CreatePipe(&hStdinRead, &hStdinWrite, &inherit, 0));
        EXPECT_TRUE(::CreatePipe(&hStdoutRead, &hStdoutWrite, &inherit, 0));
        // The helper's ends are closed here when the constructor returns. Were this process to
        // keep the write end of stdout, ReadLine would block instead of ending when the helper
        // exits.
        const ksu::CHandle childStdin(hStdinRead);
        const ksu::CHandle childStdout(hStdoutWrite);
        // The ends kept here lose their inherit flag before the process starts. A helper that
        // inherited the write end of its own stdin would never see that stdin end.
        m_stdin.Reset(hStdinWrite);
        m_stdout.Reset(hStdoutRead);
        ::SetHandleInformation(hStdinWrite, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(hStdoutRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childStdin.Get();
        startup.hStdOutput = childStdout.Get();
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        // Quoted, so that a directory with spaces stays one word; not const, because
        // CreateProcessA takes a writable command line.
        std::string strCommand = "\"" + HelperPath() + "\"";
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(
            ::CreateProcessA(nullptr, &strCommand[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            << ::GetLastError();
        m_process.Reset(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    // Also runs after an explicit Stop or Kill; the process handle is gone by then, so Wait
    // returns at once.
    ~CHelperServer() { Stop(); }

    // The first line the helper printed.
    std::string ReadLine()
    {
        std::string strLine;
        char c = 0;
        DWORD nRead = 0;
        // Byte by byte, so nothing behind the line is taken from the pipe. It blocks until the
        // helper writes, and a closed pipe ends the line early. The carriage return of a Windows
        // line end is left out.
        while (::ReadFile(m_stdout.Get(), &c, 1, &nRead, nullptr) && nRead == 1 && c != '\n') {
            if (c != '\r') {
                strLine.push_back(c);
            }
        }
        return strLine;
    }
    // Ends the helper; its exit code.
    DWORD Stop()
    {
        // The helper sees the end of its input and must exit on that, for Wait has no time limit.
        m_stdin.Reset();
        return Wait();
    }
    void Kill()
    {
        ::TerminateProcess(m_process.Get(), 9);
        // TerminateProcess only begins the end; the pipe is sure to be released once the process
        // handle is signalled.
        Wait();
    }

private:
    static std::string HelperPath()
    {
        char szPath[MAX_PATH] = {};
        const DWORD nLen = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
        std::string strPath(szPath, nLen);
        // Without a separator find_last_of gives npos, and adding 1 wraps to 0: the directory is
        // empty and the bare file name remains.
        return strPath.substr(0, strPath.find_last_of("\\/") + 1) + "ksuIpc_test_server.exe";
    }
    DWORD Wait()
    {
        DWORD nCode = 0;
        if (m_process.Valid()) {
            ::WaitForSingleObject(m_process.Get(), INFINITE);
            ::GetExitCodeProcess(m_process.Get(), &nCode);
            // Dropping the handle makes a second call return 0 rather than the exit code again.
            m_process.Reset();
        }
        return nCode;
    }

    ksu::CHandle m_process;
    ksu::CHandle m_stdin;
    ksu::CHandle m_stdout;
};

class PipeEndpointTest : public ServerTest {};

TEST_F(PipeEndpointTest, IsTheNamedPipeOfTheName)
{
    EXPECT_EQ(SocketPath(), std::string("\\\\.\\pipe\\") + ksu::kIpcEndpointName);
    StartServer();
    EXPECT_TRUE(Log().Contains(std::string("listening at \\\\.\\pipe\\") + ksu::kIpcEndpointName));
}

TEST_F(PipeEndpointTest, RefusesANameWithABackslash)
{
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen("sub\\name"), EINVAL);
    // A refused name must leave the server able to start under the proper one.
    StartServer();
}

// The other server keeps its pipe; once it has gone the name is free again.
TEST_F(PipeEndpointTest, RefusesToListenWhileAnotherServerHoldsThePipe)
{
    CHelperServer helper;
    // Waits for the helper first; otherwise this process might take the name before it.
    ASSERT_EQ(helper.ReadLine(), "ready");
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EADDRINUSE);
    EXPECT_TRUE(Log().Contains("another server holds")) << ::testing::PrintToString(Log().Lines());
    CTransportClient client;
    CClientInbox inbox;
    ASSERT_EQ(client.Connect(ksu::kIpcEndpointName, "probe", kConnectTimeoutMs, inbox.MessageCallback()), 0);
    // The welcome tells which server answered: the helper says "helper", a server of this process
    // kVersion.
    EXPECT_EQ(client.Welcome(), "helper");
    client.Close();
    EXPECT_EQ(helper.Stop(), 0u);
    // The refused listen left the server initialised, so it is simply tried again.
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), 0);
}

TEST_F(PipeEndpointTest, RefusesToListenOnAPipeSomeoneElseOpened)
{
    // Neither first-instance nor an instance limit is asked for, so a further instance would be
    // possible here. The refusal must come from the name being in use at all.
    const ksu::CHandle squatter(::CreateNamedPipeA(SocketPath().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(squatter.Valid());
    ASSERT_EQ(InitServer(), 0);
    EXPECT_EQ(IpcServerListen(ksu::kIpcEndpointName), EADDRINUSE);
}

TEST_F(PipeEndpointTest, TakesOverFromAServerThatDied)
{
    CHelperServer helper;
    ASSERT_EQ(helper.ReadLine(), "ready");
    // Killed, the helper cleans up nothing itself; the system closes its pipe handles.
    helper.Kill();
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    ConnectClient(client, "alpha", inbox);
    EXPECT_EQ(client.Welcome(), kVersion);
}

// Every client gets an instance of its own, and the one waiting is always fresh.
TEST_F(PipeEndpointTest, ServesManyClientsAtOnce)
{
    StartServer();
    constexpr int kClients = 8;
    // Held by pointer, so each client and inbox keeps its address while the vectors grow.
    std::vector<std::unique_ptr<CTransportClient>> vecClient;
    std::vector<std::unique_ptr<CClientInbox>> vecInbox;
    for (int i = 0; i < kClients; ++i) {
        vecClient.push_back(std::make_unique<CTransportClient>());
        vecInbox.push_back(std::make_unique<CClientInbox>());
        void* pId = ConnectClient(*vecClient.back(), "c" + std::to_string(i), *vecInbox.back());
        ASSERT_EQ(IpsServerSendData(pId, "hi", 2), 0);
    }
    for (int i = 0; i < kClients; ++i) {
        // Exactly one message each: an inbox that was passed over stays at 0 and fails under its
        // index.
        ASSERT_TRUE(WaitUntil([&] { return vecInbox[static_cast<size_t>(i)]->Count() == 1; })) << i;
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
