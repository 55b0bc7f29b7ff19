// The roles of norva-bench-client, one file each.
#ifndef NORVA_BENCH_CLIENT_ROLES_H
#define NORVA_BENCH_CLIENT_ROLES_H

#include "BenchArgs.h"

namespace bench {

// Publisher and subscribers through one bus (PubSub.cpp).
int RunPubSub(const CArgs& args);
// N connections that only stay connected, until standard input closes (IdleClients.cpp).
int RunIdle(const CArgs& args);
// A hub client that counts the frames a direct writer sends it (Sink.cpp).
int RunSink(const CArgs& args);
// Round trips through the relay host (Ping.cpp).
int RunPing(const CArgs& args);
// A publisher alone, for subscribers in processes of their own (Publish.cpp).
int RunPublish(const CArgs& args);

}  // namespace bench

#endif
