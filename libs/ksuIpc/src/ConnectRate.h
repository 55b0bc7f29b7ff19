// New connections per second of each peer user, as a bucket of two seconds'
// worth: a user may open twice the rate at once (its clients coming back after
// a restart of the server), then the rate a second.
//
// A part of the peer book (PeerBook.h).
//
// Threads: the transport thread only.
#ifndef KSUIPC_CONNECT_RATE_H
#define KSUIPC_CONNECT_RATE_H

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace ksu {

class CConnectRate {
public:
    using Clock = std::chrono::steady_clock;

    void SetLimit(size_t nPerSecond);
    // Whether the user may open one more connection at that time; counts it if so.
    bool Admit(const std::string& strUser, Clock::time_point now);

private:
    struct Bucket {
        double dTokens;
        Clock::time_point last;
    };

    // Users whose bucket has filled again are forgotten, so the books stay as
    // small as the set of users who connect often.
    void ForgetFull(Clock::time_point now);

    double m_dPerSecond = 1e18;
    double m_dCapacity = 1e18;
    std::unordered_map<std::string, Bucket> m_mapBucket;
};

}  // namespace ksu

#endif
