// norva-bench-host ROLE --key value...: a host process that embeds the library,
// as the agent's service does, and drives its direct path.
//   blast --size S --seconds D [--target NAME]
//       once a client is connected, calls the three-argument WriteToClient to it
//       as fast as it can for D seconds, then sends an end marker ('E').
//   relay [--raw-path PATH]
//       a virtual client "relay" answers every queued message of the benchmark's
//       type with WriteToClient back to its sender; with --raw-path, frames read
//       from a plain socket (one connection after another) are answered the same
//       way to the client "ping". Runs until SIGINT or SIGTERM.
// NORVA_IPC_DIR locates the endpoint. Prints {"ready":PATH} once listening.
#include "BenchArgs.h"
#include "BenchClock.h"
#include "BenchMessage.h"
#include "BenchStats.h"
#include "norvaProtocol/Wire.h"
#include "RawSocket.h"
#include "ksuIpc/TransportClient.h"

#include <norvaIpc/Ipc.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <signal.h>
#include <thread>
#include <utility>

namespace bench {

namespace {

constexpr const char* kHostName = "relay";
constexpr uint64_t kConnectWaitNs = 10000000000ULL;
constexpr uint64_t kPollNs = 1000000;
constexpr int kClockCheckEvery = 256;

bool WaitForClient(CIpc& ipc, bool bPresent)
{
    const uint64_t nDeadline = MonoNs() + kConnectWaitNs;
    while (ipc.IsClientEmpty() == bPresent) {
        if (MonoNs() > nDeadline) {
            return false;
        }
        SleepNs(kPollNs);
    }
    return true;
}

// Retries a refused write (the client's queue is at its limit) until it is taken.
uint64_t WriteUntilTaken(CIpc& ipc, const std::string& strTarget, const std::string& strBytes)
{
    uint64_t nRefused = 0;
    while (!ipc.WriteToClient("bench", strTarget, strBytes)) {
        ++nRefused;
        std::this_thread::yield();
    }
    return nRefused;
}

int RunBlast(CIpc& ipc, const CArgs& args)
{
    const std::string strTarget = args.Str("target", "sink");
    const std::string strBytes(static_cast<size_t>(args.Int("size", 100)), 'D');
    if (!WaitForClient(ipc, true)) {
        std::fprintf(stderr, "blast: no client connected\n");
        return 1;
    }
    const uint64_t nStart = MonoNs();
    const uint64_t nEnd = nStart + static_cast<uint64_t>(args.Real("seconds", 2.0) * 1e9);
    uint64_t nFrames = 0;
    uint64_t nRefused = 0;
    while (nFrames % kClockCheckEvery != 0 || MonoNs() < nEnd) {
        nRefused += WriteUntilTaken(ipc, strTarget, strBytes);
        ++nFrames;
    }
    const double dSeconds = static_cast<double>(MonoNs() - nStart) / 1e9;
    nRefused += WriteUntilTaken(ipc, strTarget, "E");
    CJsonLine()
        .Num("frames", static_cast<double>(nFrames))
        .Num("fps", static_cast<double>(nFrames) / dSeconds)
        .Num("refused", static_cast<double>(nRefused))
        .Print();
    WaitForClient(ipc, false);
    return 0;
}

// Queued messages arrive on the worker under the client table's shared hold,
// where WriteToClient may not be called: they are handed to a thread of the host.
class CRelayClient : public CIpcClientPriIntf {
public:
    CRelayClient() { strClientName = kHostName; }

    void IpcRecvMsg(const IpcMsgInfo& msg) override
    {
        if (msg.strType != kBenchType) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dqPending.emplace_back(msg.strSrcClient, msg.strData);
        m_ready.notify_one();
    }

    // Answers until Stop.
    void Serve(CIpc& ipc)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return m_bStop || !m_dqPending.empty(); });
            if (m_bStop) {
                return;
            }
            std::pair<std::string, std::string> item = std::move(m_dqPending.front());
            m_dqPending.pop_front();
            lock.unlock();
            ipc.WriteToClient(kHostName, item.first, item.second);
            lock.lock();
        }
    }

    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::string, std::string>> m_dqPending;
    bool m_bStop = false;
};

// The plain-socket way in: every frame read is answered at once, on this thread;
// one pinger after another.
void ServeRawPings(CIpc& ipc, int nListenFd)
{
    for (;;) {
        const int nFd = ::accept(nListenFd, nullptr, nullptr);
        if (nFd < 0) {
            return;
        }
        CFrameInput input(nFd);
        const char* pBody = nullptr;
        size_t nLen = 0;
        while (input.Next(pBody, nLen)) {
            ipc.WriteToClient(kHostName, "ping", std::string(pBody, nLen));
        }
        ::close(nFd);
    }
}

int RunRelay(CIpc& ipc, CRelayClient& relay, const CArgs& args, const sigset_t& stopSignals)
{
    const std::string strRawPath = args.Str("raw-path");
    const int nListenFd = strRawPath.empty() ? -1 : ListenUnix(strRawPath);
    if (!strRawPath.empty() && nListenFd < 0) {
        std::fprintf(stderr, "relay: cannot listen at %s\n", strRawPath.c_str());
        return 1;
    }
    std::thread server([&ipc, &relay] { relay.Serve(ipc); });
    if (nListenFd >= 0) {
        // Blocked in accept or read until the process ends: never joined.
        std::thread([&ipc, nListenFd] { ServeRawPings(ipc, nListenFd); }).detach();
    }
    int nSignal = 0;
    ::sigwait(&stopSignals, &nSignal);
    relay.Stop();
    server.join();
    return 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv)
{
    // Stop signals are taken by sigwait only; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const std::string strRole = argc > 1 ? argv[1] : "";
    const bench::CArgs args(argc, argv, 2);
    if (strRole != "blast" && strRole != "relay") {
        std::fprintf(stderr, "usage: norva-bench-host blast|relay --key value...\n");
        return 2;
    }
    CIpc* pIpc = CSingleton<CIpc>::NewInstance();
    bench::CRelayClient relay;
    if (strRole == "relay") {
        pIpc->RegVirtualClient(&relay);
    }
    if (!pIpc->StartIPCServer()) {
        std::fprintf(stderr, "norva-bench-host: the server did not start\n");
        CSingleton<CIpc>::RemoveInstance();
        return 1;
    }
    bench::CJsonLine().Str("ready", ksu::IpcEndpointAddress(ksu::kIpcEndpointName)).Print();
    const int nResult =
        strRole == "blast" ? bench::RunBlast(*pIpc, args) : bench::RunRelay(*pIpc, relay, args, stopSignals);
    pIpc->StopIPCServer();
    pIpc->UnRegVirtualClient(&relay);
    CSingleton<CIpc>::RemoveInstance();
    // A detached thread may still sit in accept or read: end without running the
    // destructors of statics under its feet.
    std::fflush(stdout);
    ::_exit(nResult);
}
