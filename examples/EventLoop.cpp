// Two clients driven from one poll loop, without a thread of the library's own:
// "loop-listener" subscribes to TYPE, "loop-talker" sends it COUNT messages, and
// the listener prints the data of each on a line. POSIX (a Windows pipe has no
// descriptor to poll). Usage: norva-example-event-loop TYPE COUNT
#include <norvaIpc/IpcClient.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The loop's wait: every client's descriptor and the shortest of their timeouts.
void WaitForEither(norva::CHubClient& first, norva::CHubClient& second, int nLongestMs)
{
    pollfd waits[2] = {{first.Descriptor(), static_cast<short>(first.Events()), 0},
                       {second.Descriptor(), static_cast<short>(second.Events()), 0}};
    int nTimeoutMs = nLongestMs;
    for (const int nClientMs : {first.TimeoutMs(), second.TimeoutMs()}) {
        if (nClientMs >= 0) {
            nTimeoutMs = std::min(nTimeoutMs, nClientMs);
        }
    }
    ::poll(waits, 2, nTimeoutMs);  // a descriptor of -1 (no connection just now) is skipped
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TYPE COUNT\n", argv[0]);
        return 2;
    }
    const std::string strType = argv[1];
    const long nCount = std::strtol(argv[2], nullptr, 10);
    long nReceived = 0;
    // Callbacks run inside Process, on this thread.
    norva::CHubClient listener("loop-listener", [&](const std::string& strPayload) {
        norva::HubMessage message;
        if (norva::CHubClient::ReadMessage(strPayload, message)) {
            std::printf("%s\n", message.strData.c_str());
            std::fflush(stdout);
            ++nReceived;
        }
    });
    norva::CHubClient talker("loop-talker", {});
    for (norva::CHubClient* pClient : {&listener, &talker}) {
        if (const int nError = pClient->ConnectWithoutThread(5000); nError != 0) {
            std::fprintf(stderr, "cannot connect: error %d\n", nError);
            return 1;
        }
    }
    // Waits for the hub's answer, reading on meanwhile.
    if (const int nError = listener.Register(false, {strType}, {}); nError != 0) {
        std::fprintf(stderr, "cannot register: error %d\n", nError);
        return 1;
    }
    for (long i = 1; i <= nCount; ++i) {
        talker.Send(strType, "message " + std::to_string(i));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (nReceived < nCount && std::chrono::steady_clock::now() < deadline) {
        WaitForEither(listener, talker, 1000);
        listener.Process();
        talker.Process();
    }
    return nReceived == nCount ? 0 : 1;
}
