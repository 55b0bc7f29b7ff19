// The hub's statistics lines: {"stats":{KEY:"VALUE",...},"exceptions":{NAME:TOTAL,...}}.
#ifndef NORVA_HUB_STATS_LINES_H
#define NORVA_HUB_STATS_LINES_H

#include <cstdint>
#include <map>
#include <string>

namespace norva {
namespace hub {

// The report as the library gave it, and every exception total since start.
std::string FormatStatsLine(const std::map<std::string, std::string>& mapReport,
                            const std::map<std::string, uint64_t>& mapExceptions);

// Collects a report now and prints its line. Any thread.
void PrintStatsNow();
// Prints a line every nIntervalSeconds on the metrics library's collector thread
// (0: never) until StopPeriodicStats.
bool StartPeriodicStats(uint32_t nIntervalSeconds);
void StopPeriodicStats();

}  // namespace hub
}  // namespace norva

#endif
