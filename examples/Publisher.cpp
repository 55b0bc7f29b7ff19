// Sends one message of a type in each form: plain data and extended data.
// Usage: norva-example-publisher TYPE TEXT
#include <norvaIpc/IpcClient.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TYPE TEXT\n", argv[0]);
        return 2;
    }
    const std::string strType = argv[1];
    const std::string strText = argv[2];

    norva::CHubClient client("example-publisher", {}, [](norva::ClientState eState) {
        std::fprintf(stderr, "%s\n", eState == norva::ClientState::Connected ? "connected" : "disconnected");
    });
    if (int nError = client.Connect(5000); nError != 0) {
        std::fprintf(stderr, "cannot connect: error %d\n", nError);
        return 1;
    }
    // {"type":TYPE,"data":TEXT}, routed by the hub to every client whose lists admit it.
    if (int nError = client.Send(strType, strText); nError != 0) {
        std::fprintf(stderr, "cannot send: error %d\n", nError);
        return 1;
    }
    // Any bytes, with a priority and an object id.
    const int32_t nPrio = 5;
    if (int nError = client.SendEx(strType, strText + " (extended)", nPrio, "example-1", false); nError != 0) {
        std::fprintf(stderr, "cannot send extended data: error %d\n", nError);
        return 1;
    }
    client.Close();  // the frames are written; the hub routes them on its own
    return 0;
}
