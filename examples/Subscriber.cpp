// Receives COUNT messages of one type and prints the data of each on a line.
// Usage: norva-example-subscriber TYPE COUNT
#include <norvaIpc/IpcClient.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TYPE COUNT\n", argv[0]);
        return 2;
    }
    const long nWanted = std::strtol(argv[2], nullptr, 10);
    std::mutex mutex;
    std::condition_variable arrived;
    long nReceived = 0;

    // Callbacks run on the client's own thread.
    norva::CHubClient client("example-subscriber", [&](const std::string& strPayload) {
        norva::HubMessage message;
        if (norva::CHubClient::ReadMessage(strPayload, message)) {
            std::printf("%s\n", message.strData.c_str());
            std::fflush(stdout);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++nReceived;
        arrived.notify_all();
    });
    if (int nError = client.Connect(5000); nError != 0) {
        std::fprintf(stderr, "cannot connect: error %d\n", nError);
        return 1;
    }
    client.Register(false, {argv[1]}, {});  // kept: registered again after a reconnection

    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return nReceived >= nWanted; }) ? 0 : 1;
}
