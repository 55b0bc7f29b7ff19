// A small host against the installed library: it creates the instance, registers
// a virtual client, starts the server, has one message routed to its client by
// the worker and one written to it directly, and goes down again.
#include <norvaIpc/Ipc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs the library's server and one virtual client inside a single process, with main as both
// sender and judge. The library delivers through IpcRecvMsg, which records each message as one
// "source|type|data" string, and main blocks in WaitFor until the expected string turns up. A step
// that fails ends the run with exit code 1 through Fail.
class CReceiver : public CIpcClientPriIntf {
public:
    void IpcRecvMsg(const IpcMsgInfo& msg) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_vecReceived.push_back(msg.strSrcClient + "|" + msg.strType + "|" + msg.strData);
        }
        m_arrived.notify_all();
    }

    bool WaitFor(const std::string& strExpected)
    {
        // The whole history is searched and nothing is removed from it, so a message that arrived
        // before this call still counts and no wakeup can be missed.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(15), [&] {
            for (const std::string& strReceived : m_vecReceived) {
                if (strReceived == strExpected) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_vecReceived;
};

int Fail(const char* pszWhat)
{
    std::fprintf(stderr, "consumer host: %s\n", pszWhat);
    return 1;
}

}  // namespace

int main()
{
    CIpc* pIpc = CSingleton<CIpc>::NewInstance();
    CReceiver receiver;
    receiver.strClientName = "receiver";
    if (!pIpc->RegVirtualClient(&receiver)) {
        return Fail("RegVirtualClient failed");
    }
    if (!pIpc->StartIPCServer()) {
        return Fail("StartIPCServer failed");
    }
    pIpc->SendIpcMsg("host", "greeting", "queued hello");
    if (!receiver.WaitFor("host|greeting|queued hello")) {
        return Fail("the queued message did not arrive");
    }
    // The direct write is expected with type and data both empty, hence "host||" and not
    // "host||direct bytes".
    if (!pIpc->WriteToClient("host", "receiver", "direct bytes") || !receiver.WaitFor("host||")) {
        return Fail("the direct write did not arrive");
    }
    pIpc->StopIPCServer();
    // The receiver lives on main's stack, so it is unregistered before it goes out of scope.
    pIpc->UnRegVirtualClient(&receiver);
    CSingleton<CIpc>::RemoveInstance();
    if (CSingleton<CIpc>::GetInstance() != nullptr) {
        return Fail("the instance outlived its last reference");
    }
    std::puts("consumer host: ok");
    return 0;
}
