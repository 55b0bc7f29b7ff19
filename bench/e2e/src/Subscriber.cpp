// norva-bench-subscriber --backend B --count N [--address A]: one subscriber in
// a process of its own, to weigh what receiving costs the receiver: the CPU this
// process spends from its first received message to its N-th, per message.
// Backends: hub-thread (the client library, its own thread), hub-loop (the
// client library without a thread, on a poll loop), zmq (a SUB socket on the
// proxy's output), sdbus (an sd-bus match on dbus-daemon). Prints {"ready":1}
// once subscribed, then {"cpu_ns":C,"messages":M}.
#include "BenchArgs.h"

#include <norvaIpc/IpcClient.h>
#include <systemd/sd-bus.h>
#include <zmq.h>

#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>

namespace {

constexpr int kConnectTimeoutMs = 5000;
// Names no sender or path, so a matching signal from any connection on the bus is counted.
constexpr const char* kMatch = "type='signal',interface='org.norva.Bench',member='Msg'";

// CPU time of the whole process, so work done on a library's own thread is included, while time
// spent blocked costs nothing. 2 s and 5 ns become 2000000005.
uint64_t OwnCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// Counts the messages and takes the CPU clock at the first and the last.
class CCounter {
public:
    explicit CCounter(long long nCount) : m_nCount(nCount) {}
    void OnMessage(size_t nLen)
    {
        m_nBytes += nLen;
        // Sampled after the first message has arrived, which leaves start-up, connecting and
        // subscribing out of the result.
        if (++m_nSeen == 1) {
            m_nFirstCpuNs = OwnCpuNs();
        }
        // Equality, not >=, so messages after the N-th do not move the second sample.
        if (m_nSeen == m_nCount) {
            m_nLastCpuNs = OwnCpuNs();
        }
    }
    // Uses >= so that it stays true if more messages arrive before the receiving loop stops.
    bool Done() const { return m_nSeen >= m_nCount; }
    // The first message only opens the interval, so N messages give N - 1 paid ones: a count of
    // 100 prints 99. The bytes include the first message.
    void Print() const
    {
        std::printf("{\"cpu_ns\":%llu,\"messages\":%lld,\"bytes\":%llu}\n",
                    static_cast<unsigned long long>(m_nLastCpuNs - m_nFirstCpuNs), m_nCount - 1,
                    static_cast<unsigned long long>(m_nBytes));
    }

private:
    long long m_nCount;
    long long m_nSeen = 0;
    uint64_t m_nBytes = 0;
    uint64_t m_nFirstCpuNs = 0;
    uint64_t m_nLastCpuNs = 0;
};

// Flushed by hand because stdout to a pipe is fully buffered, and a starter waiting for this line
// would not see it.
void Ready()
{
    std::printf("{\"ready\":1}\n");
    std::fflush(stdout);
}

// Both modes share one callback. They differ in who drives the client: its own thread, or the poll
// loop below.
int RunHub(CCounter& counter, bool bLoop)
{
    std::mutex mutex;
    std::condition_variable done;
    // The lock covers the counter against the waiting thread in thread mode. The mutex and the
    // condition are declared before the client, so they outlive it.
    norva::CHubClient client("bench-subscriber", [&](const std::string& strPayload) {
        std::lock_guard<std::mutex> lock(mutex);
        counter.OnMessage(strPayload.size());
        if (counter.Done()) {
            done.notify_all();
        }
    });
    const int nError = bLoop ? client.ConnectWithoutThread(kConnectTimeoutMs) : client.Connect(kConnectTimeoutMs);
    // Ready is printed only after registration succeeds, so a publisher started on that line has a
    // subscriber.
    if (nError != 0 || client.Register(false, {"bench"}, {}) != 0) {
        return 1;
    }
    Ready();
    if (bLoop) {
        while (!counter.Done()) {
            // Descriptor, events and timeout are asked for again on each turn, since what the
            // client waits for can change after Process.
            pollfd wait{client.Descriptor(), static_cast<short>(client.Events()), 0};
            ::poll(&wait, 1, client.TimeoutMs());
            client.Process();
        }
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers messages that all arrived between Ready and this wait.
        done.wait(lock, [&] { return counter.Done(); });
    }
    return 0;
}

// The address is two endpoints separated by a space, and only the second, the proxy's output, is
// used. From "A B" the socket connects to B.
int RunZmq(CCounter& counter, const std::string& strAddress)
{
    std::istringstream in(strAddress);
    std::string strIn;
    std::string strOut;
    in >> strIn >> strOut;
    void* pContext = zmq_ctx_new();
    void* pSocket = zmq_socket(pContext, ZMQ_SUB);
    // A SUB socket delivers nothing until a subscription is set, so this must succeed before
    // Ready.
    if (pSocket == nullptr || zmq_connect(pSocket, strOut.c_str()) != 0 ||
        zmq_setsockopt(pSocket, ZMQ_SUBSCRIBE, "", 0) != 0) {
        return 1;
    }
    Ready();
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    while (!counter.Done()) {
        // A failed receive, such as one interrupted by a signal, is not counted and is tried
        // again. The same msg is reused, as each receive releases its former content.
        if (zmq_msg_recv(&msg, pSocket, 0) >= 0) {
            counter.OnMessage(zmq_msg_size(&msg));
        }
    }
    zmq_msg_close(&msg);
    // With no linger, ending the context does not wait for unsent data. The socket has to be
    // closed first, because zmq_ctx_term blocks while one is open.
    const int nLinger = 0;
    zmq_setsockopt(pSocket, ZMQ_LINGER, &nLinger, sizeof(nLinger));
    zmq_close(pSocket);
    zmq_ctx_term(pContext);
    return 0;
}

// Runs inside sd_bus_process on the main thread, so the counter needs no lock. Returning 0 lets
// other handlers see the message too.
int OnSignal(sd_bus_message* pMsg, void* pUser, sd_bus_error*)
{
    const char* pszText = nullptr;
    // The text belongs to the message, so it is measured here and not kept. A signal without a
    // string as its first argument is not counted.
    if (sd_bus_message_read(pMsg, "s", &pszText) >= 0 && pszText != nullptr) {
        static_cast<CCounter*>(pUser)->OnMessage(std::char_traits<char>::length(pszText));
    }
    return 0;
}

int RunSdBus(CCounter& counter, const std::string& strAddress)
{
    sd_bus* pBus = nullptr;
    // The order matters: address and client mode are set before the start, and the match is added
    // on the started bus. With no slot asked for, the match lives as long as the bus.
    if (sd_bus_new(&pBus) < 0 || sd_bus_set_address(pBus, strAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(pBus, 1) < 0 || sd_bus_start(pBus) < 0 ||
        sd_bus_add_match(pBus, nullptr, kMatch, OnSignal, &counter) < 0) {
        return 1;
    }
    Ready();
    while (!counter.Done()) {
        // A positive result means something was handled and more may be queued, so it is called
        // again at once. Only 0 leads to the wait, which has no time limit.
        const int nProcessed = sd_bus_process(pBus, nullptr);
        if (nProcessed < 0) {
            return 1;
        }
        if (nProcessed == 0 && sd_bus_wait(pBus, UINT64_MAX) < 0) {
            return 1;
        }
    }
    sd_bus_flush_close_unref(pBus);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::CArgs args(argc, argv, 1);
    const std::string strBackend = args.Str("backend");
    CCounter counter(args.Int("count", 100));
    // Stays 2 for an unknown backend; the roles return 0 or 1.
    int nResult = 2;
    if (strBackend == "hub-thread" || strBackend == "hub-loop") {
        nResult = RunHub(counter, strBackend == "hub-loop");
    } else if (strBackend == "zmq") {
        nResult = RunZmq(counter, args.Str("address"));
    } else if (strBackend == "sdbus") {
        nResult = RunSdBus(counter, args.Str("address"));
    }
    // The result line appears only after all N messages came, so a failed run prints no figures.
    if (nResult == 0) {
        counter.Print();
    }
    return nResult;
}
