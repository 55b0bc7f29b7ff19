// New connections per second of a peer user, as a bucket of two seconds' worth:
// a user may open twice the rate at once (its clients coming back after a
// restart of the server), then the rate a second. The bucket sits in the user's
// record of the peer book (PeerBook.h).
#ifndef KSUIPC_CONNECT_RATE_H
#define KSUIPC_CONNECT_RATE_H

#include <chrono>
#include <cstddef>

namespace ksu {

struct ConnectRate {
    double dPerSecond = 1e18;
    double dCapacity = 1e18;
};

ConnectRate ConnectRateOf(size_t nPerSecond);

struct ConnectBucket {
    using Clock = std::chrono::steady_clock;

    bool bUsed = false;  // false: full, as a bucket never taken from
    double dTokens = 0;
    Clock::time_point last;
};

// Whether one more connection may open at that time; takes its token if so.
bool TakeConnectToken(ConnectBucket& bucket, const ConnectRate& rate, ConnectBucket::Clock::time_point now);
// Whether the bucket has filled again by then, so it may be forgotten.
bool IsBucketFull(const ConnectBucket& bucket, const ConnectRate& rate, ConnectBucket::Clock::time_point now);

}  // namespace ksu

#endif
