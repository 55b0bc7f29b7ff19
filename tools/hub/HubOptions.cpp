#include "HubOptions.h"

#include "common/ArgNumber.h"
#include "common/PlatformFlags.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace norva {
namespace hub {

const char* const kHubUsage =
    "Usage: norva-ipc-hub [OPTION]...\n"
    "Host process of the norvaIpc message hub: starts the IPC server, prints\n"
    "{\"ready\":\"<endpoint>\"} on standard output and serves until it is stopped. The endpoint\n"
    "is the socket path on POSIX, the named pipe \\\\.\\pipe\\<name> on Windows. Standard output\n"
    "carries JSON lines only; the log goes to standard error or --log-file.\n"
    "\n"
    "Stopping: SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or closing its console.\n"
    "\n"
    "Options:\n"
    "  --queue-ratio R        scale of both queue limits, 0 to 1000 (default 1, or\n"
    "                         NORVA_QUEUE_SIZE_RATIO)\n"
    "  --low-qps              run as an agent that cannot limit its own CPU use: the worker\n"
    "                         ticks every 20 ms instead of 10 ms (sets NORVA_CPU_UNLIMITED=1).\n"
    "                         The library asks the resource monitor for it, so it needs the\n"
    "                         monitor: not with --no-resource-monitor\n"
    "  --no-resource-monitor  do not create the resource monitor (no heartbeat, no CPU\n"
    "                         throttling); --monitor is unrelated\n"
    "  --monitor [NAME]       register a virtual client NAME (default hub-monitor) with empty\n"
    "                         lists and print every delivery to it as one line:\n"
    "                           "
    "{\"recv\":\"msg\",\"src\":S,\"type\":T,\"data\":D,\"obj_id\":O,\"prio\":P,\"data_ex\":B}\n"
    "                           {\"recv\":\"data\",\"data_type\":N,\"data\":D}\n"
    "                         a byte string that is not UTF-8 is written base64 under the key\n"
    "                         with \"_b64\" appended\n"
    "  --stats-interval S     print a statistics line every S seconds, 0 to 86400 (default 60,\n"
    "                         0 never):\n"
    "                           {\"stats\":{KEY:\"VALUE\",...},\"exceptions\":{NAME:TOTAL,...}}\n"
    "                         SIGUSR1 prints one at once; on Windows setting the event\n"
    "                         Local\\norva-ipc-hub-stats-<pid of the hub> does\n"
    "  --log-level N          highest level logged, 1 fatal .. 5 debug (default 4, or\n"
    "                         NORVA_LOG_LEVEL)\n"
    "  --log-file F           append the log to F instead of standard error (sets NORVA_LOG_FILE)\n"
    "  --max-log-file BYTES   size at which the log file F is rotated: F becomes F.1 (F.1 F.2,\n"
    "                         F.2 F.3, the oldest is replaced) and F starts empty, 1 to\n"
    "                         1099511627776 (default 67108864; sets NORVA_LOG_FILE_MAX_BYTES)\n"
    "  --policy FILE          who may take which names, send and receive which types and list\n"
    "                         the clients (sets NORVA_IPC_POLICY; the README's \"Policy\"\n"
    "                         section). A file that does not load keeps the hub from starting;\n"
    "                         SIGHUP (Windows: the event Local\\norva-ipc-hub-reload-<pid>)\n"
    "                         reloads it, keeping the policy in force when it does not load\n"
    "  --help                 show this text and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Limits (each sets its variable, which the library reads when it starts listening;\n"
    "the README's \"Limits\" section says what happens when one is reached):\n"
    "  --max-frame BYTES      largest frame payload accepted or sent, 1 to 2147483646\n"
    "                         (default 4194304; sets NORVA_IPC_MAX_FRAME)\n"
    "  --max-outgoing BYTES   bytes queued for one slow reader before sends to it are refused,\n"
    "                         1 to 1099511627776 (default 16777216; sets NORVA_IPC_MAX_OUTGOING)\n"
    "  --max-outgoing-total BYTES\n"
    "                         bytes queued for all readers together, 1 to 1099511627776\n"
    "                         (default 134217728; sets NORVA_IPC_MAX_OUTGOING_TOTAL)\n"
    "  --max-incoming BYTES   bytes of one connection handed to the queue and not yet taken\n"
    "                         before it is read no more, 1 to 1099511627776 (default 8388608;\n"
    "                         sets NORVA_IPC_MAX_INCOMING)\n"
    "  --max-incoming-per-user BYTES\n"
    "                         the same over all connections of one peer user, 1 to\n"
    "                         1099511627776 (default 33554432; sets NORVA_IPC_MAX_INCOMING_PER_USER)\n"
    "  --max-incoming-records N\n"
    "                         messages of one connection handed to the queue and not yet taken\n"
    "                         before it is read no more, 1 to 2147483647 (default 93; sets\n"
    "                         NORVA_IPC_MAX_INCOMING_RECORDS)\n"
    "  --max-incoming-records-per-user N\n"
    "                         the same over all connections of one peer user, 1 to 2147483647\n"
    "                         (default 375; sets NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER)\n"
    "  --raw-queue-bytes BYTES\n"
    "                         bytes of all blocks in the inbound queue, 1 to 1099511627776\n"
    "                         (default 67108864; sets NORVA_RAW_QUEUE_MAX_BYTES)\n"
    "  --msg-queue-bytes BYTES\n"
    "                         bytes of all messages in the outbound queue, 1 to 1099511627776\n"
    "                         (default 67108864; sets NORVA_MSG_QUEUE_MAX_BYTES)\n"
    "  --max-list-entries N   entries in each registration list of a client, 1 to 2147483647\n"
    "                         (default 1024; sets NORVA_REG_MAX_ENTRIES)\n"
    "  --max-list-entry-bytes N\n"
    "                         bytes of one registration list entry, 1 to 2147483646\n"
    "                         (default 1024; sets NORVA_REG_MAX_ENTRY_BYTES)\n"
    "  --max-list-bytes-per-user BYTES\n"
    "                         bytes the registration lists of all clients of one peer user\n"
    "                         hold together, each entry its length and 64, 1 to 1099511627776\n"
    "                         (default 16777216; sets NORVA_REG_MAX_BYTES_PER_USER)\n"
    "  --max-pending N        connections that have not said HELLO yet, 1 to 2147483647\n"
    "                         (default 64; sets NORVA_IPC_MAX_PENDING)\n"
    "  --max-connections-per-user N\n"
    "                         connections of one peer user, 1 to 2147483647 (default 256;\n"
    "                         sets NORVA_IPC_MAX_PER_USER)\n"
    "  --max-connections N    connections in total, 1 to 2147483647 (default 1024; sets\n"
    "                         NORVA_IPC_MAX_CONNECTIONS)\n"
    "  --max-connect-rate N   new connections a second of one peer user (twice as many at\n"
    "                         once), 1 to 2147483647 (default 64; sets NORVA_IPC_MAX_CONNECT_RATE)\n"
    "  --max-name BYTES       longest client name in a HELLO, 1 to 2147483646 (default 4096;\n"
    "                         sets NORVA_IPC_MAX_NAME)\n"
    "\n"
    "Outputs nobody reads never stop the hub: standard output holds up to 4 MiB of lines\n"
    "for a reader that has stopped, the log up to 1 MiB; lines beyond are dropped. Once\n"
    "standard output is read again, {\"dropped\":N} stands where N lines were (counted as\n"
    "the exception hub_output_dropped), and in the log a warning says how many it lost.\n"
    "\n"
    "POSIX only. Windows refuses them: its endpoint is always the pipe, and it admits peers of\n"
    "this user and SYSTEM, and those whose SIDs NORVA_IPC_ALLOW_SIDS lists (comma-separated):\n"
    "  --runtime-dir DIR      directory of the endpoint socket (sets NORVA_IPC_DIR; default\n"
    "                         $XDG_RUNTIME_DIR/norva, else /run/norva for root and\n"
    "                         /tmp/norva-<euid> for anyone else). It must belong to this user\n"
    "                         and be writable by nobody else.\n"
    "  --allow-uid UID        also admit peers of this user id (repeatable; sets\n"
    "                         NORVA_IPC_ALLOW_UIDS); this user and root are always admitted\n"
    "  --allow-group NAME     also admit peers in this group, by the group they run as or a\n"
    "                         supplementary one (sets NORVA_IPC_ALLOW_GID to its id)\n"
    "                         With either, the socket's directory and the socket are opened\n"
    "                         just enough for those users to connect (uids: 0711 and 0666;\n"
    "                         only a group: 0710 and 0660, owned by that group); without,\n"
    "                         they stay 0700 and 0600.\n"
    "\n"
    "Exit status: 0 after a stop, 1 when the server cannot start (the reason goes to standard\n"
    "error), 2 on a usage error.\n";

namespace {

constexpr int64_t kMaxQueueRatio = 1000;
constexpr int64_t kMaxStatsInterval = 86400;
constexpr int64_t kMaxFramePayload = 2147483646;  // frame lengths and send counts are 32-bit ints
constexpr int64_t kMaxBudget = int64_t{1} << 40;
constexpr int64_t kMaxCount = 2147483647;
constexpr int64_t kMaxUid = 4294967294;  // (uid_t)-1 means "no user"

// The arguments in order; a flag's value is the argument after it.
class CArgCursor {
public:
    explicit CArgCursor(const std::vector<std::string>& vecArgs) : m_vecArgs(vecArgs) {}

    bool AtEnd() const { return m_nNext >= m_vecArgs.size(); }
    const std::string& Take() { return m_vecArgs[m_nNext++]; }
    bool NextIsValue() const { return !AtEnd() && !m_vecArgs[m_nNext].empty() && m_vecArgs[m_nNext][0] != '-'; }

private:
    const std::vector<std::string>& m_vecArgs;
    size_t m_nNext = 0;
};

struct FlagRule {
    bool bTakesValue;
    std::function<bool(const std::string& strValue, HubOptions& options)> apply;
    std::string strExpected;  // what a valid value looks like, for the error text
};

// A flag that sets a limit of the libraries, read from its variable at listen.
struct LimitFlag {
    const char* pszFlag;
    const char* pszVariable;
    const char* pszUnit;
    int64_t nMax;
};

const LimitFlag kLimitFlags[] = {
    {"--max-frame", "NORVA_IPC_MAX_FRAME", "a byte count", kMaxFramePayload},
    {"--max-outgoing", "NORVA_IPC_MAX_OUTGOING", "a byte count", kMaxBudget},
    {"--max-outgoing-total", "NORVA_IPC_MAX_OUTGOING_TOTAL", "a byte count", kMaxBudget},
    {"--max-incoming", "NORVA_IPC_MAX_INCOMING", "a byte count", kMaxBudget},
    {"--max-incoming-per-user", "NORVA_IPC_MAX_INCOMING_PER_USER", "a byte count", kMaxBudget},
    {"--max-incoming-records", "NORVA_IPC_MAX_INCOMING_RECORDS", "a count", kMaxCount},
    {"--max-incoming-records-per-user", "NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", "a count", kMaxCount},
    {"--raw-queue-bytes", "NORVA_RAW_QUEUE_MAX_BYTES", "a byte count", kMaxBudget},
    {"--msg-queue-bytes", "NORVA_MSG_QUEUE_MAX_BYTES", "a byte count", kMaxBudget},
    {"--max-list-entries", "NORVA_REG_MAX_ENTRIES", "a count", kMaxCount},
    {"--max-list-entry-bytes", "NORVA_REG_MAX_ENTRY_BYTES", "a byte count", kMaxFramePayload},
    {"--max-list-bytes-per-user", "NORVA_REG_MAX_BYTES_PER_USER", "a byte count", kMaxBudget},
    {"--max-pending", "NORVA_IPC_MAX_PENDING", "a count", kMaxCount},
    {"--max-connections-per-user", "NORVA_IPC_MAX_PER_USER", "a count", kMaxCount},
    {"--max-connections", "NORVA_IPC_MAX_CONNECTIONS", "a count", kMaxCount},
    {"--max-connect-rate", "NORVA_IPC_MAX_CONNECT_RATE", "a count", kMaxCount},
    {"--max-name", "NORVA_IPC_MAX_NAME", "a byte count", kMaxFramePayload},
    {"--max-log-file", "NORVA_LOG_FILE_MAX_BYTES", "a byte count", kMaxBudget},
};

template <class Number>
bool ApplyInteger(const std::string& strValue, int64_t nMin, int64_t nMax, Number& nOut)
{
    int64_t nValue = 0;
    if (!tools::ParseInteger(strValue, nMin, nMax, nValue)) {
        return false;
    }
    nOut = static_cast<Number>(nValue);
    return true;
}

bool ApplyNonEmpty(const std::string& strValue, std::string& strOut)
{
    strOut = strValue;
    return !strValue.empty();
}

// Kept as text: the library reads it from the environment.
FlagRule LimitRule(const LimitFlag& flag)
{
    return {true,
            [flag](const std::string& v, HubOptions& o) {
                int64_t nValue = 0;
                o.vecLimitSetting.emplace_back(flag.pszVariable, v);
                return ApplyInteger(v, 1, flag.nMax, nValue);
            },
            std::string(flag.pszUnit) + " from 1 to " + std::to_string(flag.nMax)};
}

std::map<std::string, FlagRule> BuildFlagRules()
{
    std::map<std::string, FlagRule> rules = {
        {"--runtime-dir",
         {true, [](const std::string& v, HubOptions& o) { return ApplyNonEmpty(v, o.strRuntimeDir); },
          "a directory path"}},
        {"--policy",
         {true, [](const std::string& v, HubOptions& o) { return ApplyNonEmpty(v, o.strPolicyFile); }, "a file path"}},
        {"--queue-ratio",
         {true,
          [](const std::string& v, HubOptions& o) {
              return tools::ParseDecimal(v, 0.0, kMaxQueueRatio, o.dQueueRatio);
          },
          "a decimal number from 0 to 1000"}},
        {"--low-qps", {false, [](const std::string&, HubOptions& o) { return o.bLowQps = true; }, ""}},
        {"--no-resource-monitor",
         {false, [](const std::string&, HubOptions& o) { return o.bNoResourceMonitor = true; }, ""}},
        {"--stats-interval",
         {true,
          [](const std::string& v, HubOptions& o) { return ApplyInteger(v, 0, kMaxStatsInterval, o.nStatsInterval); },
          "whole seconds from 0 to 86400"}},
        {"--log-level",
         {true, [](const std::string& v, HubOptions& o) { return ApplyInteger(v, 1, 5, o.nLogLevel); },
          "a level from 1 to 5"}},
        {"--log-file",
         {true, [](const std::string& v, HubOptions& o) { return ApplyNonEmpty(v, o.strLogFile); }, "a file path"}},
        {"--allow-uid",
         {true,
          [](const std::string& v, HubOptions& o) {
              int64_t nUid = 0;
              o.vecAllowUid.push_back(v);
              return ApplyInteger(v, 0, kMaxUid, nUid);
          },
          "a user id from 0 to 4294967294"}},
        {"--allow-group",
         {true, [](const std::string& v, HubOptions& o) { return tools::LookUpGroupId(v, o.strAllowGid); },
          "the name of a group of this system"}},
    };
    for (const LimitFlag& flag : kLimitFlags) {
        rules.emplace(flag.pszFlag, LimitRule(flag));
    }
    return rules;
}

const std::map<std::string, FlagRule>& FlagRules()
{
    static const std::map<std::string, FlagRule> s_rules = BuildFlagRules();
    return s_rules;
}

// --monitor takes its name only when the next argument is not a flag.
void ApplyMonitor(CArgCursor& cursor, HubOptions& options)
{
    options.bMonitorClient = true;
    if (cursor.NextIsValue()) {
        options.strMonitorName = cursor.Take();
    }
}

// The hub takes options only: a word without a leading dash is no option at all.
std::string UnknownFlagText(const std::string& strFlag)
{
    if (strFlag.size() < 2 || strFlag[0] != '-') {
        return "unexpected argument '" + strFlag + "'";
    }
    return "unknown option '" + strFlag + "'";
}

bool ApplyFlag(const std::string& strFlag, CArgCursor& cursor, HubOptions& options, std::string& strError)
{
    if (strFlag == "--monitor") {
        ApplyMonitor(cursor, options);
        return true;
    }
    const auto it = FlagRules().find(strFlag);
    if (it == FlagRules().end()) {
        strError = UnknownFlagText(strFlag);
        return false;
    }
    const FlagRule& rule = it->second;
    if (!rule.bTakesValue) {
        return rule.apply(std::string(), options);
    }
    if (cursor.AtEnd()) {
        strError = "option " + strFlag + " needs a value (" + rule.strExpected + ")";
        return false;
    }
    const std::string& strValue = cursor.Take();
    if (!rule.apply(strValue, options)) {
        strError = "invalid value '" + strValue + "' for " + strFlag + ": expected " + rule.strExpected;
        return false;
    }
    return true;
}

bool CheckCombination(const HubOptions& options, std::string& strError)
{
    if (options.bLowQps && options.bNoResourceMonitor) {
        strError = "--low-qps needs the resource monitor: it cannot be combined with --no-resource-monitor";
        return false;
    }
    return true;
}

}  // namespace

ParseOutcome ParseHubOptions(const std::vector<std::string>& vecArgs, HubOptions& options, std::string& strError)
{
    if (std::find(vecArgs.begin(), vecArgs.end(), "--help") != vecArgs.end()) {
        return ParseOutcome::Help;
    }
    if (std::find(vecArgs.begin(), vecArgs.end(), "--version") != vecArgs.end()) {
        return ParseOutcome::Version;
    }
    CArgCursor cursor(vecArgs);
    std::set<std::string> setSeen;
    while (!cursor.AtEnd()) {
        const std::string strFlag = cursor.Take();
        strError = tools::UnavailableFlagReason(strFlag);
        if (!strError.empty()) {
            return ParseOutcome::UsageError;
        }
        if (strFlag != "--allow-uid" && !setSeen.insert(strFlag).second) {
            strError = "option " + strFlag + " given more than once";
            return ParseOutcome::UsageError;
        }
        if (!ApplyFlag(strFlag, cursor, options, strError)) {
            return ParseOutcome::UsageError;
        }
    }
    return CheckCombination(options, strError) ? ParseOutcome::Run : ParseOutcome::UsageError;
}

}  // namespace hub
}  // namespace norva
