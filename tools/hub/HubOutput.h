// The hub's standard output: the ready line, the monitor's and the statistics
// lines. Printing never waits for the reader: a line that does not fit in the
// 4 MiB held for a reader that has stopped is dropped and counted as
// "hub_output_dropped", and once the reader takes lines again {"dropped":N}
// stands where the N lines were.
#ifndef NORVA_HUB_OUTPUT_H
#define NORVA_HUB_OUTPUT_H

#include <cstdint>
#include <string>

namespace norva {
namespace hub {

// One JSON line. Any thread, also under the library's client lock.
void PrintLine(const std::string& strLine);
// Waits until the lines printed so far are written, at most nTimeoutMs.
bool FlushPrintedLines(uint32_t nTimeoutMs);

}  // namespace hub
}  // namespace norva

#endif
