// The transport's send. The copy path: a frame built into a connection's send
// queue (what IpsServerSendData does while earlier frames wait for the socket),
// in MB/s of payload. And IpsServerSendData itself to a connected client that
// reads on its own thread: one gather write per frame while the socket keeps up,
// the copy path once it does not.
#include "BenchData.h"
#include "SendQueue.h"
#include "ksuIpc/TransportClient.h"
#include "platform/KsuIpc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char kEndpoint[] = "Norva-bench-transport";

void SetBytes(benchmark::State& state, size_t nBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nBytes));
}

void BM_SendQueueCopy(benchmark::State& state)
{
    const std::string strData = bench::MakeData(static_cast<size_t>(state.range(0)), bench::DATA_ASCII);
    ksu::CSendQueue queue;
    for (auto _ : state) {
        queue.Push(ksu::IPC_FRAME_MESSAGE, strData.data(), strData.size());
        queue.Consume(queue.Bytes());
    }
    SetBytes(state, strData.size());
}

std::atomic<void*> g_pConnId{nullptr};

void OnConnect(void* pConnId, bool bConnected, const char*, int) { g_pConnId = bConnected ? pConnId : nullptr; }

void OnBytes(void*, const char*, int) {}

// One server in a scratch directory and one client that reads and counts, for
// the whole run.
class CLoopback {
public:
    CLoopback()
    {
        char szDir[] = "/tmp/norva-bench-XXXXXX";
        m_strDir = ::mkdtemp(szDir) != nullptr ? szDir : "";
        ::setenv("NORVA_IPC_DIR", m_strDir.c_str(), 1);
        IpcServerInitParam param{};
        param.nSize = sizeof(param);
        param.strVersion = "bench";
        param.pfnConnect = OnConnect;
        param.pfnData = OnBytes;
        param.pfnRegister = OnBytes;
        param.pfnDataEx = OnBytes;
        m_bReady = IpcInitServer(&param) == 0 && IpcServerListen(kEndpoint) == 0 &&
                   m_client.Connect(kEndpoint, "sink", 5000, [this](const std::string&) { ++m_nReceived; }) == 0 &&
                   g_pConnId.load() != nullptr;
    }
    ~CLoopback()
    {
        m_client.Close();
        IpcShutdownServer();
        IpcFreeServer();
        ::rmdir(m_strDir.c_str());
    }
    CLoopback(const CLoopback&) = delete;
    CLoopback& operator=(const CLoopback&) = delete;

    bool Ready() const { return m_bReady; }

private:
    std::string m_strDir;
    ksu::CTransportClient m_client;
    std::atomic<uint64_t> m_nReceived{0};
    bool m_bReady = false;
};

CLoopback& Loopback()
{
    static CLoopback s_loopback;
    return s_loopback;
}

// A refused send (the client's queue is at its limit) is retried until taken, so
// the rate is what the client really receives; the refusals are counted.
void BM_IpsServerSendData(benchmark::State& state)
{
    if (!Loopback().Ready()) {
        state.SkipWithError("no loopback server and client");
        return;
    }
    const std::string strData = bench::MakeData(static_cast<size_t>(state.range(0)), bench::DATA_ASCII);
    const int nLen = static_cast<int>(strData.size());
    void* pConnId = g_pConnId.load();
    uint64_t nRefused = 0;
    for (auto _ : state) {
        while (IpsServerSendData(pConnId, strData.data(), nLen) != 0) {
            ++nRefused;
            std::this_thread::yield();
        }
    }
    SetBytes(state, strData.size());
    state.counters["refused"] = static_cast<double>(nRefused);
}

}  // namespace

BENCHMARK(BM_SendQueueCopy)->ArgName("bytes")->Arg(100)->Arg(4096)->Arg(65536);
BENCHMARK(BM_IpsServerSendData)->ArgName("bytes")->Arg(100)->Arg(4096)->Arg(65536)->UseRealTime();
