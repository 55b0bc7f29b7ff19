#include "InlineWriteCredit.h"

#include <algorithm>

namespace ksu {

namespace {

// About 30 writes to sleeping readers: a batch to ten stays inline.
constexpr std::chrono::microseconds kMaxCredit{250};
// A shorter pause between two sends is the pace of one batch (the next receiver's
// admission), not time away from sending: summed over a batch to a thousand it
// would pay for a write every few receivers.
constexpr std::chrono::microseconds kMinRefillGap{5};

thread_local CInlineWriteCredit::Clock::duration tl_credit = kMaxCredit;
thread_local CInlineWriteCredit::Clock::time_point tl_lastEnd;

}  // namespace

bool CInlineWriteCredit::Allows(Clock::time_point now)
{
    const Clock::duration gap = now - tl_lastEnd;
    if (gap >= kMinRefillGap) {
        tl_credit = std::min<Clock::duration>(kMaxCredit, tl_credit + gap);
    }
    return tl_credit > Clock::duration::zero();
}

void CInlineWriteCredit::Spend(Clock::duration took) { tl_credit -= took; }

void CInlineWriteCredit::Ended(Clock::time_point now) { tl_lastEnd = now; }

}  // namespace ksu
