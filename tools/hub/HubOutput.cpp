/*
 * Hands each output line to one writer shared by all callers, made on first use, and counts the
 * lines it turns away. PrintLine has no result to check: a refused line shows up only in the drop
 * counter and in an occasional warning.
 */
#include "HubOutput.h"

#include "platform/KsuUtil.h"
#include "platform/NorvaMt.h"

namespace norva {
namespace hub {

namespace {

std::string DroppedLine(uint64_t nDropped) { return "{\"dropped\":" + std::to_string(nDropped) + "}"; }

// Never destroyed: the monitor and the statistics collector may print until the process ends.
ksu::CLineWriter& Writer()
{
    static ksu::CLineWriter* s_pWriter =
        new ksu::CLineWriter(ksu::OpenStandardOutput(), kMaxHeldOutputBytes, DroppedLine);
    return *s_pWriter;
}

void CountDrop()
{
    const uint64_t nTotal = CMtIntf::AddExceptonInfo("hub_output_dropped", 1, true, true);
    // True for totals 1, 1001, 2001: the first drop is logged at once, later ones sparsely.
    if (nTotal % 1000 == 1) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, nullptr, 0,
                                             "standard output is not read: %llu lines dropped so far",
                                             static_cast<unsigned long long>(nTotal));
    }
}

}  // namespace

void PrintLine(const std::string& strLine)
{
    if (!Writer().Write(strLine)) {
        CountDrop();
    }
}

bool FlushPrintedLines(uint32_t nTimeoutMs) { return Writer().Flush(nTimeoutMs); }

}  // namespace hub
}  // namespace norva
