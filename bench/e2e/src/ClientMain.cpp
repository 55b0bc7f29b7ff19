// norva-bench-client ROLE --key value...: the client side of the end-to-end
// benchmark. Started by bench/e2e/run; results go to standard output as one JSON line.
#include "ClientRoles.h"

#include <cstdio>
#include <cstring>
#include <signal.h>

int main(int argc, char** argv)
{
    // A peer that goes away must end a write with an error, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    const char* pszRole = argc > 1 ? argv[1] : "";
    const bench::CArgs args(argc, argv, 2);
    if (std::strcmp(pszRole, "pubsub") == 0) {
        return bench::RunPubSub(args);
    }
    if (std::strcmp(pszRole, "idle") == 0) {
        return bench::RunIdle(args);
    }
    if (std::strcmp(pszRole, "sink") == 0) {
        return bench::RunSink(args);
    }
    if (std::strcmp(pszRole, "ping") == 0) {
        return bench::RunPing(args);
    }
    if (std::strcmp(pszRole, "publish") == 0) {
        return bench::RunPublish(args);
    }
    std::fprintf(stderr, "usage: norva-bench-client pubsub|idle|sink|ping|publish --key value...\n");
    return 2;
}
