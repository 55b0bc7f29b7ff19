// The publisher alone: nCount benchmark messages at a fixed rate through one
// bus, for subscribers in other processes. Prints {"sent":N}.
#include "BenchClock.h"
#include "BenchMessage.h"
#include "Bus.h"
#include "ClientRoles.h"

#include <cstdio>

namespace bench {

namespace {

constexpr uint64_t kSettleNs = 300000000;

}  // namespace

int RunPublish(const CArgs& args)
{
    const std::unique_ptr<IBus> pBus = MakeBus(args.Str("backend"), args.Str("address"));
    if (!pBus || !pBus->OpenPublisher()) {
        return 1;
    }
    SleepNs(kSettleNs);
    const long long nCount = args.Int("count", 100);
    const uint64_t nPeriodNs = static_cast<uint64_t>(1e9 / args.Real("rate", 50));
    const size_t nSize = static_cast<size_t>(args.Int("size", 100));
    const uint64_t nStartNs = MonoNs();
    long long nSent = 0;
    for (long long i = 0; i < nCount; ++i) {
        SleepUntilNs(nStartNs + static_cast<uint64_t>(i) * nPeriodNs);
        nSent += pBus->Publish(MakeMessage(static_cast<uint64_t>(i + 1), MonoNs(), nSize)) ? 1 : 0;
    }
    SleepNs(kSettleNs);
    pBus->Close();
    std::printf("{\"sent\":%lld}\n", nSent);
    return nSent == nCount ? 0 : 1;
}

}  // namespace bench
