// A norva-ipc-hub process for one test: its endpoint and log file, its JSON
// lines read as they come.
#ifndef NORVA_TEST_HUB_PROCESS_H
#define NORVA_TEST_HUB_PROCESS_H

#include "ChildProcess.h"
#include "JsonLine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norva {
namespace test {

// The paths of the programs under test.
std::string HubPath();
std::string ClientToolPath();

struct HubLaunch {
    std::vector<std::string> vecEndpointArgs;  // CTestEndpoint::ProgramArgs()
    std::string strLogFile;                    // empty: the log goes to standard error
    // After the endpoint's and --log-file; --stats-interval 0 unless the arguments set it.
    std::vector<std::string> vecArgs;
    std::vector<std::pair<std::string, std::string>> vecEnv;
    std::string strStderrPath;
    bool bStderrToStdout = false;
    int64_t nUid = -1;
    int64_t nGid = -1;
};

class CHubProcess {
public:
    explicit CHubProcess(const HubLaunch& launch);

    // The endpoint from the ready line; empty when the hub ended or the deadline passed first.
    std::string WaitReady();
    std::string Log() const;
    // How often the log holds the text.
    size_t LogCount(const std::string& strText) const;
    // True once the log holds the text that many times.
    bool WaitForLog(const std::string& strText, size_t nOccurrences = 1) const;
    // The first JSON line that matches.
    std::optional<std::string> WaitForJsonLine(const std::function<bool(const rapidjson::Value&)>& match);
    // Asks for statistics at once and returns the line that answers.
    std::optional<StatsLine> RequestStats();
    // Requests statistics lines until one satisfies the condition, and returns it.
    // The hub counts an event just after it has acted on it, so a test that saw the
    // effect may still have to wait for the count.
    std::optional<StatsLine> WaitForStats(const std::function<bool(const StatsLine&)>& condition);
    // Asks the hub to stop and returns its exit status.
    std::optional<int> Stop();

    CChildProcess& Process() { return *m_pProcess; }

private:
    std::string m_strLogFile;
    std::unique_ptr<CChildProcess> m_pProcess;
};

// How a test asks a running hub, as its user would. POSIX: SIGTERM, SIGUSR1,
// SIGHUP. Windows: Ctrl+C on the hub's console, its statistics and reload events.
void SendStopRequest(const CChildProcess& hub);
void SendStatsRequest(const CChildProcess& hub);
void SendReloadRequest(const CChildProcess& hub);

// A monitor line {"recv":"msg",...} from the sender with that data.
bool IsMonitorMsg(const rapidjson::Value& line, const std::string& strSrc, const std::string& strData);
// A monitor line {"recv":"data","data_type":0,"data":NAME}: the disconnect notice.
bool IsDisconnectNotice(const rapidjson::Value& line, const std::string& strName);

}  // namespace test
}  // namespace norva

#endif
