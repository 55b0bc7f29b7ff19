// The receiving end of the direct path: one hub client that counts frames and
// bytes from the first frame to the end marker (a frame beginning with 'E').
#include "BenchClock.h"
#include "BenchStats.h"
#include "ClientRoles.h"
#include "norvaProtocol/Wire.h"
#include "ksuIpc/TransportClient.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace bench {

namespace {

// Bounds only the connecting; the wait for the end marker has its own limit, the timeout option in
// seconds.
constexpr int kConnectTimeoutMs = 5000;

// Shared between the receive callback and RunSink. It is declared before the client there, so it
// is destroyed after it and the callback's reference stays valid.
struct SinkCount {
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;
    uint64_t nFrames = 0;
    uint64_t nBytes = 0;
    uint64_t nFirstNs = 0;
    uint64_t nEndNs = 0;
};

}  // namespace

int RunSink(const CArgs& args)
{
    SinkCount count;
    ksu::CTransportClient client;
    const int nError = client.Connect(ksu::kIpcEndpointName, args.Str("name", "sink"), kConnectTimeoutMs,
                                      [&count](const std::string& strPayload) {
                                          // Read before the lock is taken, so waiting for the
                                          // mutex cannot lengthen the measured time.
                                          const uint64_t nNow = MonoNs();
                                          if (!strPayload.empty() && strPayload[0] == 'E') {
                                              std::lock_guard<std::mutex> lock(count.mutex);
                                              count.nEndNs = nNow;
                                              count.bEnded = true;
                                              count.ended.notify_all();
                                              return;
                                          }
                                          // The first frame starts the clock and is counted
                                          // itself.
                                          if (count.nFrames++ == 0) {
                                              count.nFirstNs = nNow;
                                          }
                                          count.nBytes += strPayload.size();
                                      });
    if (nError != 0) {
        std::fprintf(stderr, "sink: connect failed (%d)\n", nError);
        return 1;
    }
    std::unique_lock<std::mutex> lock(count.mutex);
    // The predicate is checked before sleeping, so an end marker that arrived before this line is
    // not missed.
    const bool bEnded =
        count.ended.wait_for(lock, std::chrono::seconds(args.Int("timeout", 60)), [&count] { return count.bEnded; });
    // Means something only if both ends were recorded; otherwise the check below returns before it
    // is used.
    const double dSeconds = static_cast<double>(count.nEndNs - count.nFirstNs) / 1e9;
    // Released before Close, so a callback waiting for the mutex can finish while the client shuts
    // down.
    lock.unlock();
    client.Close();
    if (!bEnded || count.nFrames == 0) {
        std::fprintf(stderr, "sink: no end marker\n");
        return 1;
    }
    PrintThroughput(count.nFrames, count.nBytes, dSeconds);
    return 0;
}

}  // namespace bench
