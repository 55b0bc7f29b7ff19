// The pub/sub run: one publisher at a fixed rate to N subscribers through one
// bus, with the peer's CPU measured over an idle window and over the load.
//
// Order: connect every subscriber and the publisher; warm up until every
// subscriber has a message (subscriptions are live); measure the peer's idle CPU
// with everything connected; send nRate messages per second for the window; wait
// until every subscriber has all of them or a second has passed; read the peer's
// CPU again (the whole process's and, with --peer-thread, that thread's as well,
// over the same window). Messages carry their send time, so each receipt gives a
// latency.
//
// Each message leaves at a point of the first half of its period (a golden-ratio
// sequence), so the messages meet every phase of a system that works on a
// cadence of its own: a fixed period, started from a message just received,
// would meet one phase only and lock every latency to it.
#include "BenchClock.h"
#include "BenchMessage.h"
#include "BenchStats.h"
#include "Bus.h"
#include "ClientRoles.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace bench {

namespace {

constexpr uint64_t kWarmSeq = 0;
constexpr uint64_t kWarmPeriodNs = 20000000;
constexpr uint64_t kWarmTimeoutNs = 10000000000ULL;
constexpr uint64_t kSettleNs = 300000000;
constexpr uint64_t kDrainNs = 1000000000;
constexpr double kGoldenFraction = 0.6180339887498949;

// Spacing stays between half a period and one and a half.
uint64_t SendOffsetNs(uint64_t nSeq, uint64_t nPeriodNs)
{
    const double dPhase = std::fmod(static_cast<double>(nSeq) * kGoldenFraction, 1.0);
    return static_cast<uint64_t>(dPhase * static_cast<double>(nPeriodNs / 2));
}

struct Receipt {
    uint64_t nRecvNs;
    uint64_t nLatencyNs;
};

// What one subscriber saw; written on its reader thread only.
struct SubscriberLog {
    std::atomic<uint64_t> nWarm{0};
    std::atomic<uint64_t> nMeasured{0};
    std::vector<Receipt> vecReceipt;

    void OnMessage(const char* pText, size_t nLen)
    {
        const uint64_t nNow = MonoNs();
        uint64_t nSeq = 0;
        uint64_t nSendNs = 0;
        if (!ReadMessage(pText, nLen, nSeq, nSendNs)) {
            return;
        }
        if (nSeq == kWarmSeq) {
            ++nWarm;
            return;
        }
        vecReceipt.push_back(Receipt{nNow, nNow - nSendNs});
        ++nMeasured;
    }
};

// The peer's CPU over one span: the process's and one thread's, read together.
struct PeerCpu {
    uint64_t nProcessNs;
    uint64_t nThreadNs;
};

PeerCpu ReadPeerCpu(int nPid, const std::string& strThread)
{
    return PeerCpu{ProcessCpuNs(nPid), strThread.empty() ? 0 : ThreadCpuNs(nPid, strThread)};
}

// CPU per routed message, in us: the load's CPU less the idle rate over the same time.
double NetCpuPerMsgUs(uint64_t nLoadNs, double dIdlePerNs, uint64_t nSpanNs, double dRouted)
{
    const double dNetNs = static_cast<double>(nLoadNs) - dIdlePerNs * static_cast<double>(nSpanNs);
    return dRouted > 0 ? dNetNs / dRouted / 1e3 : 0.0;
}

bool AllHave(const std::vector<std::unique_ptr<SubscriberLog>>& vecLog, uint64_t nCount, bool bWarm)
{
    for (const auto& pLog : vecLog) {
        if ((bWarm ? pLog->nWarm.load() : pLog->nMeasured.load()) < nCount) {
            return false;
        }
    }
    return true;
}

bool WarmUp(IBus& bus, const std::vector<std::unique_ptr<SubscriberLog>>& vecLog, size_t nSize)
{
    const uint64_t nDeadline = MonoNs() + kWarmTimeoutNs;
    while (!AllHave(vecLog, 1, true)) {
        if (MonoNs() > nDeadline || !bus.Publish(MakeMessage(kWarmSeq, MonoNs(), nSize))) {
            return false;
        }
        SleepNs(kWarmPeriodNs);
    }
    SleepNs(kSettleNs);
    return true;
}

}  // namespace

int RunPubSub(const CArgs& args)
{
    const std::string strBackend = args.Str("backend", "hub");
    const int nSubs = static_cast<int>(args.Int("subs", 10));
    const double dRate = args.Real("rate", 50.0);
    const double dSeconds = args.Real("seconds", 10.0);
    const double dIdleSeconds = args.Real("idle-seconds", 3.0);
    const size_t nSize = static_cast<size_t>(args.Int("size", 100));
    const int nPeerPid = static_cast<int>(args.Int("peer-pid", 0));
    const std::string strPeerThread = args.Str("peer-thread");

    std::unique_ptr<IBus> pBus = MakeBus(strBackend, args.Str("address"));
    std::vector<std::unique_ptr<SubscriberLog>> vecLog;
    for (int i = 0; pBus && i < nSubs; ++i) {
        vecLog.push_back(std::make_unique<SubscriberLog>());
        SubscriberLog* pLog = vecLog.back().get();
        pLog->vecReceipt.reserve(static_cast<size_t>(dRate * dSeconds) + 16);
        if (!pBus->AddSubscriber("sub" + std::to_string(i), true,
                                 [pLog](const char* pText, size_t nLen) { pLog->OnMessage(pText, nLen); })) {
            std::fprintf(stderr, "subscriber %d could not connect\n", i);
            return 1;
        }
    }
    if (!pBus || !pBus->OpenPublisher() || !WarmUp(*pBus, vecLog, nSize)) {
        std::fprintf(stderr, "%s: no publisher, or the subscribers never got a message\n", strBackend.c_str());
        return 1;
    }

    const uint64_t nIdleStart = MonoNs();
    const PeerCpu idleCpu0 = ReadPeerCpu(nPeerPid, strPeerThread);
    SleepNs(static_cast<uint64_t>(dIdleSeconds * 1e9));
    const PeerCpu idleCpu1 = ReadPeerCpu(nPeerPid, strPeerThread);
    const double dIdleSpanNs = static_cast<double>(MonoNs() - nIdleStart);
    const double dIdleCpuPerNs = static_cast<double>(idleCpu1.nProcessNs - idleCpu0.nProcessNs) / dIdleSpanNs;
    const double dIdleThreadPerNs = static_cast<double>(idleCpu1.nThreadNs - idleCpu0.nThreadNs) / dIdleSpanNs;

    const uint64_t nCount = static_cast<uint64_t>(dRate * dSeconds);
    const uint64_t nPeriodNs = static_cast<uint64_t>(1e9 / dRate);
    const PeerCpu cpu0 = ReadPeerCpu(nPeerPid, strPeerThread);
    const uint64_t nStart = MonoNs();
    uint64_t nSent = 0;
    for (uint64_t nSeq = 1; nSeq <= nCount; ++nSeq) {
        SleepUntilNs(nStart + (nSeq - 1) * nPeriodNs + SendOffsetNs(nSeq, nPeriodNs));
        nSent += pBus->Publish(MakeMessage(nSeq, MonoNs(), nSize)) ? 1 : 0;
    }
    const uint64_t nWindowEnd = nStart + nCount * nPeriodNs;
    const uint64_t nDrainEnd = MonoNs() + kDrainNs;
    while (!AllHave(vecLog, nCount, false) && MonoNs() < nDrainEnd) {
        SleepNs(1000000);
    }
    const uint64_t nStop = MonoNs();
    const PeerCpu cpu1 = ReadPeerCpu(nPeerPid, strPeerThread);
    const uint64_t nLoadCpu = cpu1.nProcessNs - cpu0.nProcessNs;
    pBus->Close();

    std::vector<uint64_t> vecLatency;
    uint64_t nInWindow = 0;
    uint64_t nDelivered = 0;
    for (const auto& pLog : vecLog) {
        nDelivered += pLog->vecReceipt.size();
        for (const Receipt& receipt : pLog->vecReceipt) {
            vecLatency.push_back(receipt.nLatencyNs);
            nInWindow += receipt.nRecvNs <= nWindowEnd ? 1 : 0;
        }
    }
    const double dWindowS = static_cast<double>(nWindowEnd - nStart) / 1e9;
    const double dRouted = static_cast<double>(nDelivered) / (nSubs > 0 ? nSubs : 1);
    CJsonLine()
        .Str("backend", strBackend)
        .Num("rate", dRate)
        .Num("subs", nSubs)
        .Num("sent", static_cast<double>(nSent))
        .Num("window_s", dWindowS)
        .Num("achieved_rate", static_cast<double>(nInWindow) / (nSubs > 0 ? nSubs : 1) / dWindowS)
        .Num("delivered_frac", dRouted / static_cast<double>(nCount))
        .Num("p50_ms", QuantileMs(vecLatency, 0.50))
        .Num("p99_ms", QuantileMs(vecLatency, 0.99))
        .Num("max_ms", QuantileMs(vecLatency, 1.0))
        .Num("peer_idle_cpu_pct", dIdleCpuPerNs * 100.0)
        .Num("peer_load_cpu_ms", static_cast<double>(nLoadCpu) / 1e6)
        .Num("cpu_per_msg_us", NetCpuPerMsgUs(nLoadCpu, dIdleCpuPerNs, nStop - nStart, dRouted))
        .Num("thread_cpu_per_msg_us",
             NetCpuPerMsgUs(cpu1.nThreadNs - cpu0.nThreadNs, dIdleThreadPerNs, nStop - nStart, dRouted))
        .Print();
    return 0;
}

}  // namespace bench
