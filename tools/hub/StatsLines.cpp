/*
 * Builds the statistics line as JSON and prints it, on request or periodically. Both ways end in
 * PrintReport, which the collector thread calls with its own report and PrintStatsNow with one
 * collected on the spot.
 */
#include "StatsLines.h"

#include "HubOutput.h"

#include "platform/NorvaMt.h"
#include "common/JsonText.h"

namespace norva {
namespace hub {

namespace {

// The exception totals are read here, when the line is made, and are not part of the report passed
// in.
void PrintReport(const std::map<std::string, std::string>& mapReport)
{
    PrintLine(FormatStatsLine(mapReport, CMtIntf::ExceptionTotals()));
}

}  // namespace

std::string FormatStatsLine(const std::map<std::string, std::string>& mapReport,
                            const std::map<std::string, uint64_t>& mapExceptions)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("stats");
    writer.StartObject();
    for (const auto& entry : mapReport) {
        tools::WriteBytesMember(writer, entry.first, entry.second);
    }
    writer.EndObject();
    writer.Key("exceptions");
    writer.StartObject();
    for (const auto& entry : mapExceptions) {
        writer.Key(entry.first.c_str(), static_cast<rapidjson::SizeType>(entry.first.size()));
        writer.Uint64(entry.second);
    }
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
}

void PrintStatsNow() { PrintReport(CMtIntf::Collect()); }

bool StartPeriodicStats(uint32_t nIntervalSeconds)
{
    // Zero starts no collector and still counts as success, so false comes only from
    // StartCollector.
    return nIntervalSeconds == 0 || CMtIntf::StartCollector(nIntervalSeconds, PrintReport);
}

void StopPeriodicStats() { CMtIntf::StopCollector(); }

}  // namespace hub
}  // namespace norva
