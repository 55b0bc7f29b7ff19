// The hub's command line.
#ifndef NORVA_HUB_OPTIONS_H
#define NORVA_HUB_OPTIONS_H

#include "common/CommandLine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norva {
namespace hub {

// Empty texts and zero values leave the setting to the environment (or its default).
struct HubOptions {
    std::string strRuntimeDir;
    std::string strPolicyFile;
    double dQueueRatio = -1.0;  // negative: not given
    bool bLowQps = false;
    bool bNoResourceMonitor = false;
    bool bMonitorClient = false;
    std::string strMonitorName = "hub-monitor";
    uint32_t nStatsInterval = 60;
    int nLogLevel = 0;
    std::string strLogFile;
    // The limits given by flags: (environment variable, value), in the order given.
    std::vector<std::pair<std::string, std::string>> vecLimitSetting;
    std::vector<std::string> vecAllowUid;
    std::string strAllowGid;  // the group of --allow-group, as its id
};

using tools::ParseOutcome;

// Every value is checked in full; on a usage error strError says what is wrong.
ParseOutcome ParseHubOptions(const std::vector<std::string>& vecArgs, HubOptions& options, std::string& strError);

// The text of --help, made from the same table.
std::string HubUsage();

}  // namespace hub
}  // namespace norva

#endif
