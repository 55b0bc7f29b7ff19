// The hub's standard output: the ready line, the monitor's and the statistics
// lines. Printing never waits for the reader: a line that does not fit in the
// 4 MiB held for a reader that has stopped is dropped and counted as
// "hub_output_dropped", and once the reader takes lines again {"dropped":N}
// stands where the N lines were.
#ifndef NORVA_HUB_OUTPUT_H
#define NORVA_HUB_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace norva {
namespace hub {

// What standard output holds for a reader that falls behind, and the longest line
// that its printers make: a quarter of it, so that one line never fills it by
// itself and lines are dropped only for a reader that has stopped taking them.
constexpr size_t kMaxHeldOutputBytes = size_t{4} << 20;
constexpr size_t kMaxOutputLineBytes = kMaxHeldOutputBytes / 4;

// One JSON line. Any thread, also under the library's client lock.
void PrintLine(const std::string& strLine);
// Waits until the lines printed so far are written, at most nTimeoutMs.
bool FlushPrintedLines(uint32_t nTimeoutMs);

}  // namespace hub
}  // namespace norva

#endif
