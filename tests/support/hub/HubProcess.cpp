/*
 * Runs the hub as a child process and observes it through two channels: the log file, read anew
 * for each check, and the JSON lines on its standard output. The waiting methods look at these
 * until a condition holds or time runs out, then report failure through their result instead of
 * throwing. Requests to the running hub go through the Send functions, and their effect is then
 * awaited on one of the channels.
 */
#include "HubProcess.h"

#include "Wait.h"
#include "ScratchDir.h"

#include <algorithm>

namespace norva {
namespace test {

std::string HubPath() { return ProgramPath(NORVA_IT_HUB_FILE); }
std::string ClientToolPath() { return ProgramPath(NORVA_IT_CLIENT_FILE); }

namespace {

ChildSpec HubSpec(const HubLaunch& launch)
{
    ChildSpec spec;
    spec.vecArgv = {HubPath()};
    spec.vecArgv.insert(spec.vecArgv.end(), launch.vecEndpointArgs.begin(), launch.vecEndpointArgs.end());
    if (!launch.strLogFile.empty()) {
        spec.vecArgv.insert(spec.vecArgv.end(), {"--log-file", launch.strLogFile});
    }
    // Only the option as an argument of its own is recognised: "--stats-interval=5" would still
    // get the default put in front of it.
    if (std::find(launch.vecArgs.begin(), launch.vecArgs.end(), "--stats-interval") == launch.vecArgs.end()) {
        spec.vecArgv.insert(spec.vecArgv.end(), {"--stats-interval", "0"});  // statistics only on request
    }
    spec.vecArgv.insert(spec.vecArgv.end(), launch.vecArgs.begin(), launch.vecArgs.end());
    spec.vecEnv = launch.vecEnv;
    spec.strStderrPath = launch.strStderrPath;
    spec.bStderrToStdout = launch.bStderrToStdout;
    spec.nUid = launch.nUid;
    spec.nGid = launch.nGid;
    return spec;
}

}  // namespace

CHubProcess::CHubProcess(const HubLaunch& launch)
    : m_strLogFile(launch.strLogFile), m_pProcess(std::make_unique<CChildProcess>(HubSpec(launch)))
{}

std::string CHubProcess::WaitReady()
{
    const auto strLine = WaitForJsonLine([](const rapidjson::Value& line) { return line.HasMember("ready"); });
    // A "ready" member that is not a string gives the same empty result as no ready line.
    return strLine ? StringMember(ParseJson(*strLine), "ready").value_or("") : "";
}

std::string CHubProcess::Log() const { return ReadWholeFile(m_strLogFile); }

size_t CHubProcess::LogCount(const std::string& strText) const
{
    const std::string strLog = Log();
    size_t nCount = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t nAt = strLog.find(strText); nAt != std::string::npos; nAt = strLog.find(strText, nAt + 1)) {
        ++nCount;
    }
    return nCount;
}

bool CHubProcess::WaitForLog(const std::string& strText, size_t nOccurrences) const
{
    return WaitUntil([&] { return LogCount(strText) >= nOccurrences; });
}

std::optional<std::string> CHubProcess::WaitForJsonLine(const std::function<bool(const rapidjson::Value&)>& match)
{
    return m_pProcess->WaitForLine(
        [&](const std::string& strLine) {
            const rapidjson::Document line = ParseJson(strLine);
            // The checks come first so that match may call HasMember, which rapidjson allows only
            // on an object.
            return !line.HasParseError() && line.IsObject() && match(line);
        },
        kDeadline);
}

std::optional<StatsLine> CHubProcess::RequestStats()
{
    // Statistics lines already printed must not pass for the answer. With 2 earlier ones, nSeen is
    // 0 and 1 for those and both are refused; the third meets nSeen == 2. This relies on
    // WaitForLine offering the lines from the first one on.
    size_t nEarlier = 0;
    for (const std::string& strLine : m_pProcess->Lines()) {
        nEarlier += ParseStatsLine(strLine) ? 1 : 0;
    }
    SendStatsRequest(*m_pProcess);
    size_t nSeen = 0;
    const auto strLine = m_pProcess->WaitForLine(
        [&](const std::string& strCandidate) { return ParseStatsLine(strCandidate) && nSeen++ == nEarlier; },
        kDeadline);
    return strLine ? ParseStatsLine(*strLine) : std::nullopt;
}

std::optional<StatsLine> CHubProcess::WaitForStats(const std::function<bool(const StatsLine&)>& condition)
{
    std::optional<StatsLine> stats;
    // Each round sends a fresh request, and a round without an answer counts as unmet. On success
    // stats still holds the line that met the condition.
    const bool bMet = WaitUntil([&] {
        stats = RequestStats();
        return stats && condition(*stats);
    });
    return bMet ? stats : std::nullopt;
}

std::optional<int> CHubProcess::Stop()
{
    SendStopRequest(*m_pProcess);
    // Empty when the hub still runs at the deadline.
    return m_pProcess->WaitExit(kDeadline);
}

bool IsMonitorMsg(const rapidjson::Value& line, const std::string& strSrc, const std::string& strData)
{
    // An absent member is an empty optional, which is unequal even to an empty string.
    return StringMember(line, "recv") == std::string("msg") && BytesMember(line, "src") == strSrc &&
           BytesMember(line, "data") == strData;
}

bool IsDisconnectNotice(const rapidjson::Value& line, const std::string& strName)
{
    // The "recv" test also shields HasMember, since StringMember yields nothing for a value that
    // is not an object.
    return StringMember(line, "recv") == std::string("data") && line.HasMember("data_type") &&
           line["data_type"].IsUint() && line["data_type"].GetUint() == 0 && BytesMember(line, "data") == strName;
}

}  // namespace test
}  // namespace norva
