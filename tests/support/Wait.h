// Waiting in tests: for a condition, up to a deadline, never for a fixed time.
// The deadline is generous (sanitizer builds are slow); a passing test never
// waits for it.
#ifndef NORVA_TEST_WAIT_H
#define NORVA_TEST_WAIT_H

#include <chrono>
#include <functional>

namespace norva {
namespace test {

constexpr std::chrono::milliseconds kDeadline{20000};

// Polls the condition until it holds (true) or the deadline passes (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDeadline);

}  // namespace test
}  // namespace norva

#endif
