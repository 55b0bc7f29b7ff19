/*
 * Runs the hub from its settings to its exit status. Run puts the options into the environment
 * first, then creates the instances, loads the policy and starts the server, since each step
 * relies on the one before it. Serve then blocks on signals, printing statistics or reloading the
 * policy until a stop arrives. Every way out of Run releases the instances and then flushes the
 * outputs, and m_pIpc is valid only between CreateInstances and ReleaseInstances.
 */
#include "Hub.h"

#include "DescriptorLimit.h"
#include "HubOutput.h"
#include "norvaProtocol/Wire.h"
#include "ServiceNotify.h"
#include "Signals.h"
#include "StartFailure.h"
#include "StatsLines.h"
#include "ksuIpc/TransportClient.h"
#include "platform/KsuIpc.h"
#include "platform/KsuUtil.h"
#include "platform/NorvaConfig.h"
#include "platform/NorvaMonitor.h"
#include "common/Environment.h"
#include "common/JsonText.h"

#include <norvaIpc/Ipc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace norva {
namespace hub {

namespace {

// An empty value means the option was not given, so a variable inherited from the parent process
// stays in force.
void SetIfGiven(const char* pszName, const std::string& strValue)
{
    if (!strValue.empty()) {
        tools::SetEnvVar(pszName, strValue);
    }
}

// An empty list gives an empty string, which SetIfGiven then skips; 1000 and 1001 give
// "1000,1001".
std::string JoinWithCommas(const std::vector<std::string>& vecItem)
{
    std::string strJoined;
    for (const std::string& strItem : vecItem) {
        strJoined += (strJoined.empty() ? "" : ",") + strItem;
    }
    return strJoined;
}

// Bounded, so that outputs nobody reads cannot keep the hub from ending.
constexpr uint32_t kFlushTimeoutMs = 300;

void FlushOutputs()
{
    FlushPrintedLines(kFlushTimeoutMs);
    ksu::CLogMessage::Flush(kFlushTimeoutMs);
}

// The transport's own reason, if it gave one; its log line went out at level 4,
// which a lower --log-level hides.
std::string ListenFailureReason()
{
    // The first call only asks for the length. A length of 12 makes a buffer of 13 for the
    // terminator, which the resize below cuts off again; zero or a negative length ends as an
    // empty string.
    const int nLen = IpcServerListenFailure(nullptr, 0);
    std::string strReason(static_cast<size_t>(nLen > 0 ? nLen : 0) + 1, '\0');
    IpcServerListenFailure(&strReason[0], static_cast<int>(strReason.size()));
    strReason.resize(strReason.size() - 1);
    return strReason;
}

// The reason goes to the log only when the transport gave one, while standard error gets a line in
// either case.
void ReportStartFailure(const std::string& strAddress)
{
    const std::string strReason = ListenFailureReason();
    if (!strReason.empty()) {
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_ERROR, nullptr, 0, "cannot listen: %s", strReason.c_str());
    }
    std::fprintf(stderr, "norva-ipc-hub: cannot start the IPC server: %s\n",
                 DescribeStartFailure(strAddress, strReason).c_str());
}

// A socket path that is not UTF-8 appears under "ready_b64". The writer escapes control
// characters, so reading the buffer as a C string cuts nothing off.
std::string ReadyLine(const std::string& strAddress)
{
    rapidjson::StringBuffer buffer;
    tools::JsonWriter writer(buffer);
    writer.StartObject();
    tools::WriteBytesMember(writer, "ready", strAddress);
    writer.EndObject();
    return buffer.GetString();
}

}  // namespace

CHub::CHub(const HubOptions& options) : m_options(options) {}

int CHub::Run()
{
    // Must stay first: the later steps read the variables it sets, and the log is configured
    // before RaiseDescriptorLimit may warn.
    ApplySettings();
    CaptureHubSignals();
    RaiseDescriptorLimit();
    CreateInstances();
    // Needs the CIpc instance, so it follows CreateInstances, and a failure has to release what
    // that created.
    if (!LoadPolicy()) {
        ReleaseInstances();
        FlushOutputs();
        return 1;
    }
    const std::string strAddress = ksu::IpcEndpointAddress(ksu::kIpcEndpointName);
    if (!m_pIpc->StartIPCServer()) {
        ReportStartFailure(strAddress);
        ReleaseInstances();
        FlushOutputs();
        return 1;
    }
    // Printed only once the server has started, so whoever waits for this line can connect on
    // seeing it.
    PrintLine(ReadyLine(strAddress));
    NotifyServiceManager("READY=1");
    Serve();
    NotifyServiceManager("STOPPING=1");
    ReleaseInstances();
    FlushOutputs();
    return 0;
}

void CHub::ApplySettings() const
{
    SetIfGiven("NORVA_IPC_DIR", m_options.strRuntimeDir);
    SetIfGiven("NORVA_IPC_POLICY", m_options.strPolicyFile);
    SetIfGiven("NORVA_LOG_FILE", m_options.strLogFile);
    // Holds the limits as name and text pairs, the log file's size limit among them.
    for (const auto& setting : m_options.vecLimitSetting) {
        tools::SetEnvVar(setting.first, setting.second);
    }
    SetIfGiven("NORVA_IPC_ALLOW_UIDS", JoinWithCommas(m_options.vecAllowUid));
    SetIfGiven("NORVA_IPC_ALLOW_GID", m_options.strAllowGid);
    if (m_options.bLowQps) {
        tools::SetEnvVar("NORVA_CPU_UNLIMITED", "1");
    }
    // Zero is a ratio the option accepts, so only a negative value leaves the setting alone.
    if (m_options.dQueueRatio >= 0.0) {
        COnlineClientConf::SetQueueSizeRatio(m_options.dQueueRatio);
    }
    // Valid levels start at 1; zero leaves the logger's own level.
    if (m_options.nLogLevel > 0) {
        ksu::CLogMessage::SetMaxLevel(m_options.nLogLevel);
    }
}

void CHub::CreateInstances()
{
    if (!m_options.bNoResourceMonitor) {
        CSingleton<CMonitor>::NewInstance();
    }
    m_pIpc = CSingleton<CIpc>::NewInstance();
    if (m_options.bMonitorClient) {
        m_vecVirtualClient.push_back(std::make_unique<CMonitorClient>(m_options.strMonitorName));
    }
    // CIpc gets raw pointers while m_vecVirtualClient keeps ownership, so the clients must outlive
    // their registration.
    for (const auto& pClient : m_vecVirtualClient) {
        m_pIpc->RegVirtualClient(pClient.get());
    }
}

// Also after a failed start: the transport may stay set up after a failed listen.
void CHub::ReleaseInstances()
{
    // The order undoes CreateInstances: stop the server, unregister the clients, destroy them, and
    // only then remove the instance they were registered with.
    m_pIpc->StopIPCServer();
    for (const auto& pClient : m_vecVirtualClient) {
        m_pIpc->UnRegVirtualClient(pClient.get());
    }
    m_vecVirtualClient.clear();
    CSingleton<CIpc>::RemoveInstance();
    m_pIpc = nullptr;
    if (!m_options.bNoResourceMonitor) {
        CSingleton<CMonitor>::RemoveInstance();
    }
}

void CHub::Serve() const
{
    StartPeriodicStats(m_options.nStatsInterval);
    for (HubSignal eSignal = WaitHubSignal(); eSignal != HubSignal::Stop; eSignal = WaitHubSignal()) {
        if (eSignal == HubSignal::Stats) {
            PrintStatsNow();
        } else {
            ReloadPolicy();
        }
    }
    // Ends the periodic lines before Run goes on to release the instances.
    StopPeriodicStats();
}

// Before the server starts: the hub never serves with half a policy, nor without
// the one it was given.
bool CHub::LoadPolicy()
{
    // ApplySettings has already copied --policy here, so the flag wins over an inherited variable
    // and one lookup covers both.
    const char* pszFile = std::getenv("NORVA_IPC_POLICY");
    m_strPolicyFile = pszFile != nullptr ? pszFile : "";
    std::string strError;
    if (m_strPolicyFile.empty() || m_pIpc->LoadPolicy(m_strPolicyFile, strError)) {
        return true;
    }
    std::fprintf(stderr, "norva-ipc-hub: %s\n", strError.c_str());
    return false;
}

// Reads the path kept by LoadPolicy again. A failure is only logged and serving goes on, unlike at
// the start, where it ends the hub.
void CHub::ReloadPolicy() const
{
    const std::string& strFile = m_strPolicyFile;
    std::string strError;
    if (strFile.empty()) {
        ksu::CLogMessage::WriteLogMessage("norva-ipc-hub: reload asked for: no policy file, nothing to reload",
                                          ksu::KSU_LOG_INFO);
    } else if (m_pIpc->LoadPolicy(strFile, strError)) {
        const std::string strLine = "norva-ipc-hub: reloaded the policy " + strFile;
        ksu::CLogMessage::WriteLogMessage(strLine.c_str(), ksu::KSU_LOG_INFO);
    } else {
        const std::string strLine = "norva-ipc-hub: the policy in force stays: " + strError;
        ksu::CLogMessage::WriteLogMessage(strLine.c_str(), ksu::KSU_LOG_ERROR);
    }
}

}  // namespace hub
}  // namespace norva
