/*
 * Limits a rate with a token bucket that no timer refills: TakeConnectToken and IsBucketFull work
 * out what was earned from the time since the bucket's last update.
 */
#include "ConnectRate.h"

#include <algorithm>

namespace ksu {

namespace {

constexpr double kBurstSeconds = 2.0;

}  // namespace

ConnectRate ConnectRateOf(size_t nPerSecond)
{
    const double dPerSecond = static_cast<double>(nPerSecond);
    return ConnectRate{dPerSecond, kBurstSeconds * dPerSecond};
}

bool TakeConnectToken(ConnectBucket& bucket, const ConnectRate& rate, ConnectBucket::Clock::time_point now)
{
    if (!bucket.bUsed) {
        bucket = ConnectBucket{true, rate.dCapacity, now};
    }
    const double dSeconds = std::chrono::duration<double>(now - bucket.last).count();
    // At 5 a second the capacity is 10; an empty bucket holds 2.5 tokens after 0.5 s, so two takes
    // pass and a third fails.
    bucket.dTokens = std::min(rate.dCapacity, bucket.dTokens + std::max(0.0, dSeconds) * rate.dPerSecond);
    bucket.last = std::max(bucket.last, now);
    if (bucket.dTokens < 1.0) {
        return false;
    }
    bucket.dTokens -= 1.0;
    return true;
}

bool IsBucketFull(const ConnectBucket& bucket, const ConnectRate& rate, ConnectBucket::Clock::time_point now)
{
    const double dSeconds = std::chrono::duration<double>(now - bucket.last).count();
    return !bucket.bUsed || bucket.dTokens + dSeconds * rate.dPerSecond >= rate.dCapacity;
}

}  // namespace ksu
