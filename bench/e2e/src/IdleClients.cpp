// Connections that only stay connected (optionally subscribed to the benchmark's
// messages), for the idle, memory and scale rows. Ends when standard input closes.
#include "BenchStats.h"
#include "Bus.h"
#include "ClientRoles.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace bench {

int RunIdle(const CArgs& args)
{
    const int nCount = static_cast<int>(args.Int("count", 100));
    const bool bSubscribe = args.Int("subscribe", 0) != 0;
    std::unique_ptr<IBus> pBus = MakeBus(args.Str("backend", "hub"), args.Str("address"));
    std::atomic<uint64_t> nReceived{0};
    for (int i = 0; pBus && i < nCount; ++i) {
        if (!pBus->AddSubscriber("idle" + std::to_string(i), bSubscribe,
                                 [&nReceived](const char*, size_t) { ++nReceived; })) {
            std::fprintf(stderr, "idle connection %d failed\n", i);
            return 1;
        }
    }
    if (!pBus) {
        return 2;
    }
    CJsonLine().Num("connected", nCount).Print();
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    pBus->Close();
    CJsonLine().Num("received", static_cast<double>(nReceived.load())).Print();
    return 0;
}

}  // namespace bench
