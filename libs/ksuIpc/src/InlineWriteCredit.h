// How much of a sending thread's time may go to writing idle connections itself.
#ifndef KSUIPC_INLINE_WRITE_CREDIT_H
#define KSUIPC_INLINE_WRITE_CREDIT_H

#include <chrono>

namespace ksu {

// A thread that sends now and then writes each frame at once; one that sends
// back to back (a batch to many connections) drains its credit with its writes,
// and its later frames are queued for the connections' writers, so the rest of the
// batch costs it the admissions only. Time between one send's end and the next
// send refills the credit, unless it is as short as a batch's pace between two
// receivers. The credit is the calling thread's own.
class CInlineWriteCredit {
public:
    using Clock = std::chrono::steady_clock;

    // At a send's start: true while some credit is left.
    static bool Allows(Clock::time_point now);
    static void Spend(Clock::duration took);
    // At a send's end, written or queued.
    static void Ended(Clock::time_point now);
};

}  // namespace ksu

#endif
