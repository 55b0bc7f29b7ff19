#include "InlineWriteCredit.h"

#include <algorithm>

namespace ksu {

namespace {

// About 30 writes to sleeping readers; a batch to ten stays inline.
constexpr std::chrono::microseconds kMaxCredit{250};
// A thread may spend up to half its time writing before its credit drains.
constexpr int kRefillDivisor = 2;

thread_local CInlineWriteCredit::Clock::duration tl_credit = kMaxCredit;
thread_local CInlineWriteCredit::Clock::time_point tl_last;

}  // namespace

bool CInlineWriteCredit::Allows(Clock::time_point now)
{
    const Clock::duration refill = (now - tl_last) / kRefillDivisor;
    tl_credit = std::min<Clock::duration>(kMaxCredit, tl_credit + refill);
    tl_last = now;
    return tl_credit > Clock::duration::zero();
}

void CInlineWriteCredit::Spend(Clock::duration took) { tl_credit -= took; }

}  // namespace ksu
