// Round trips through the relay host, closed loop: the next ping leaves from the
// reply's callback, so no thread hand-off is timed. The ping goes to the host
// either through the hub (plain data, queued: it waits for a worker tick) or over
// a plain socket (--raw-path); the reply always comes back through the hub's
// direct path. The first pings are warm-up and not counted.
#include "BenchClock.h"
#include "BenchMessage.h"
#include "BenchStats.h"
#include "ClientRoles.h"
#include "norvaProtocol/Wire.h"
#include "RawSocket.h"
#include "ksuIpc/TransportClient.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace bench {

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr uint64_t kWarmPings = 20;

class CPinger {
public:
    CPinger(uint64_t nCount, size_t nSize, int nRawFd) : m_nCount(nCount), m_nSize(nSize), m_nRawFd(nRawFd)
    {
        m_vecRtt.reserve(nCount);
    }

    bool Start() { return Send(1); }

    void OnReply(const std::string& strPayload)
    {
        const uint64_t nNow = MonoNs();
        uint64_t nSeq = 0;
        uint64_t nSendNs = 0;
        if (!ReadMessage(strPayload.data(), strPayload.size(), nSeq, nSendNs)) {
            return;
        }
        if (nSeq > kWarmPings) {
            m_vecRtt.push_back(nNow - nSendNs);
        }
        if (nSeq < m_nCount + kWarmPings && Send(nSeq + 1)) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
        m_done.notify_all();
    }

    bool Wait(uint64_t nTimeoutSeconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(nTimeoutSeconds), [this] { return m_bDone; });
    }

    void SetClient(ksu::CTransportClient* pClient) { m_pClient = pClient; }
    std::vector<uint64_t>& Rtt() { return m_vecRtt; }

private:
    bool Send(uint64_t nSeq)
    {
        const std::string strText = MakeMessage(nSeq, MonoNs(), m_nSize);
        if (m_nRawFd >= 0) {
            const std::string strFrame = MakeFrame(strText);
            return WriteAll(m_nRawFd, strFrame.data(), strFrame.size());
        }
        return m_pClient->SendData(strText) == 0;
    }

    const uint64_t m_nCount;
    const size_t m_nSize;
    const int m_nRawFd;
    ksu::CTransportClient* m_pClient = nullptr;
    std::vector<uint64_t> m_vecRtt;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
};

}  // namespace

int RunPing(const CArgs& args)
{
    const uint64_t nCount = static_cast<uint64_t>(args.Int("count", 200));
    const std::string strRawPath = args.Str("raw-path");
    const int nRawFd = strRawPath.empty() ? -1 : ConnectUnix(strRawPath);
    if (!strRawPath.empty() && nRawFd < 0) {
        std::fprintf(stderr, "ping: no relay socket at %s\n", strRawPath.c_str());
        return 1;
    }
    CPinger pinger(nCount, static_cast<size_t>(args.Int("size", 100)), nRawFd);
    ksu::CTransportClient client;
    pinger.SetClient(&client);
    if (client.Connect(ksu::kIpcEndpointName, args.Str("name", "ping"), kConnectTimeoutMs,
                       [&pinger](const std::string& strPayload) { pinger.OnReply(strPayload); }) != 0 ||
        !pinger.Start()) {
        std::fprintf(stderr, "ping: cannot reach the relay\n");
        return 1;
    }
    const bool bDone = pinger.Wait(static_cast<uint64_t>(args.Int("timeout", 60)));
    client.Close();
    if (nRawFd >= 0) {
        ::close(nRawFd);
    }
    std::vector<uint64_t>& vecRtt = pinger.Rtt();
    if (!bDone || vecRtt.empty()) {
        std::fprintf(stderr, "ping: the round trips did not finish\n");
        return 1;
    }
    PrintRoundTrips(vecRtt);
    return 0;
}

}  // namespace bench
