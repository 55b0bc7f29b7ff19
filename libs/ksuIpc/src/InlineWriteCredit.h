// How much of a sending thread's time may go to writing idle connections itself.
#ifndef KSUIPC_INLINE_WRITE_CREDIT_H
#define KSUIPC_INLINE_WRITE_CREDIT_H

#include <chrono>

namespace ksu {

// A thread that sends now and then writes each frame at once; one that keeps
// writing (a batch to many connections) drains its credit, and its later frames
// are queued for the transport thread, so the batch costs it the admissions only.
// The credit is the calling thread's own.
class CInlineWriteCredit {
public:
    using Clock = std::chrono::steady_clock;

    // Refills the credit for the time since the last call; true while some is left.
    static bool Allows(Clock::time_point now);
    static void Spend(Clock::duration took);
};

}  // namespace ksu

#endif
