#include "ConnectRate.h"

#include <algorithm>

namespace ksu {

namespace {

constexpr size_t kForgetAbove = 64;
constexpr double kBurstSeconds = 2.0;

}  // namespace

void CConnectRate::SetLimit(size_t nPerSecond)
{
    m_dPerSecond = static_cast<double>(nPerSecond);
    m_dCapacity = kBurstSeconds * m_dPerSecond;
    m_mapBucket.clear();
}

bool CConnectRate::Admit(const std::string& strUser, Clock::time_point now)
{
    auto it = m_mapBucket.find(strUser);
    if (it == m_mapBucket.end()) {
        if (m_mapBucket.size() >= kForgetAbove) {
            ForgetFull(now);
        }
        it = m_mapBucket.emplace(strUser, Bucket{m_dCapacity, now}).first;
    }
    Bucket& bucket = it->second;
    const double dSeconds = std::chrono::duration<double>(now - bucket.last).count();
    bucket.dTokens = std::min(m_dCapacity, bucket.dTokens + std::max(0.0, dSeconds) * m_dPerSecond);
    bucket.last = std::max(bucket.last, now);
    if (bucket.dTokens < 1.0) {
        return false;
    }
    bucket.dTokens -= 1.0;
    return true;
}

void CConnectRate::ForgetFull(Clock::time_point now)
{
    for (auto it = m_mapBucket.begin(); it != m_mapBucket.end();) {
        const double dSeconds = std::chrono::duration<double>(now - it->second.last).count();
        if (it->second.dTokens + dSeconds * m_dPerSecond >= m_dCapacity) {
            it = m_mapBucket.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ksu
