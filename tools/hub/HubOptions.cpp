/*
 * Builds the hub's option table and fills a HubOptions from the command line. BuildTable binds
 * each flag to a rule that writes into the HubOptions it was given, so that object must outlive
 * the table. ParseHubOptions runs the table and then checks what no single rule can see, the
 * combination of flags. HubUsage builds the same table without parsing, so the help text comes
 * from the same entries. Limits are checked here but kept as text, for CHub to put into the
 * environment.
 */
#include "HubOptions.h"

#include "common/ArgNumber.h"
#include "common/PlatformFlags.h"

#include <cstdint>

namespace norva {
namespace hub {

namespace {

// BuildTable sets this as the table's description and kFoot as its footer. The line breaks are set
// by hand.
const char* const kHead =
    "Usage: norva-ipc-hub [OPTION]...\n"
    "Host process of the norvaIpc message hub: starts the IPC server, prints\n"
    "{\"ready\":\"<endpoint>\"} on standard output and serves until it is stopped. The endpoint\n"
    "is the socket path on POSIX, the named pipe \\\\.\\pipe\\<name> on Windows. Standard output\n"
    "carries JSON lines only; the log goes to standard error or --log-file.\n"
    "\n"
    "Stopping: SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or closing its console.\n";

// The two group names are keys: the options are filed under them, and BuildTable maps them to the
// headings below. A group whose name is not in that map is shown by its bare name.
const char* const kLimitsGroup = "Limits";
const char* const kPosixGroup = "POSIX only";

const char* const kLimitsHeading = "Limits (each sets its variable, which the library reads when it starts listening;\n"
                                   "the README's \"Limits\" section says what happens when one is reached)";

// This text is shown on POSIX as well, since the table is the same on both platforms.
const char* const kPosixHeading =
    "POSIX only. Windows refuses them: its endpoint is always the pipe, and it admits peers of\n"
    "this user and SYSTEM, and those whose SIDs NORVA_IPC_ALLOW_SIDS lists (comma-separated)";

// Statuses 0 and 1 are what CHub::Run returns, so a change there has to be repeated in this text.
const char* const kFoot = "Outputs nobody reads never stop the hub: standard output holds up to 4 MiB of lines\n"
                          "for a reader that has stopped, the log up to 1 MiB; lines beyond are dropped. Once\n"
                          "standard output is read again, {\"dropped\":N} stands where N lines were (counted as\n"
                          "the exception hub_output_dropped), and in the log a warning says how many it lost.\n"
                          "\n"
                          "Exit status: 0 after a stop, 1 when the server cannot start (the reason goes to standard\n"
                          "error), 2 on a usage error.\n";

// The help and error texts spell these bounds out as digits, so changing a constant means changing
// each text that names it.
constexpr int64_t kMaxQueueRatio = 1000;
// One day in seconds, 24 * 3600.
constexpr int64_t kMaxStatsInterval = 86400;
constexpr int64_t kMaxFramePayload = 2147483646;  // frame lengths and send counts are 32-bit ints
// Equals 1099511627776, the number in the texts. The shift starts from an int64_t because a 32-bit
// int cannot be shifted by 40.
constexpr int64_t kMaxBudget = int64_t{1} << 40;
// The largest 32-bit signed integer.
constexpr int64_t kMaxCount = 2147483647;
constexpr int64_t kMaxUid = 4294967294;  // (uid_t)-1 means "no user"

// A flag that sets a limit of the libraries, read from its variable at listen.
struct LimitFlag {
    tools::ValueOption option;
    // The environment variable that receives the value; it must be the one the option's help text
    // names.
    const char* pszVariable;
    // Inclusive. The lower bound is not stored, because AddLimit uses 1 for every entry.
    int64_t nMax;
};

// The expected texts name the ranges, which the strict parse below enforces.
const LimitFlag kLimitFlags[] = {
    {{"--max-frame", "BYTES", "a byte count from 1 to 2147483646",
      "largest frame payload accepted or sent, 1 to 2147483646\n(default 4194304; sets NORVA_IPC_MAX_FRAME)"},
     "NORVA_IPC_MAX_FRAME",
     kMaxFramePayload},
    {{"--max-outgoing", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes queued for one slow reader before sends to it are refused,\n1 to 1099511627776 (default 16777216; sets "
      "NORVA_IPC_MAX_OUTGOING)"},
     "NORVA_IPC_MAX_OUTGOING",
     kMaxBudget},
    {{"--max-outgoing-total", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes queued for all readers together, 1 to 1099511627776\n(default 134217728; sets "
      "NORVA_IPC_MAX_OUTGOING_TOTAL)"},
     "NORVA_IPC_MAX_OUTGOING_TOTAL",
     kMaxBudget},
    {{"--max-incoming", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes of one connection handed to the queue and not yet taken\nbefore it is read no more, 1 to 1099511627776 "
      "(default 8388608;\nsets NORVA_IPC_MAX_INCOMING)"},
     "NORVA_IPC_MAX_INCOMING",
     kMaxBudget},
    {{"--max-incoming-per-user", "BYTES", "a byte count from 1 to 1099511627776",
      "the same over all connections of one peer user, 1 to\n1099511627776 (default 33554432; sets "
      "NORVA_IPC_MAX_INCOMING_PER_USER)"},
     "NORVA_IPC_MAX_INCOMING_PER_USER",
     kMaxBudget},
    {{"--max-incoming-records", "N", "a count from 1 to 2147483647",
      "messages of one connection handed to the queue and not yet taken\nbefore it is read no more, 1 to 2147483647 "
      "(default 93; sets\nNORVA_IPC_MAX_INCOMING_RECORDS)"},
     "NORVA_IPC_MAX_INCOMING_RECORDS",
     kMaxCount},
    {{"--max-incoming-records-per-user", "N", "a count from 1 to 2147483647",
      "the same over all connections of one peer user, 1 to 2147483647\n(default 375; sets "
      "NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER)"},
     "NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER",
     kMaxCount},
    {{"--raw-queue-bytes", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes of all blocks in the inbound queue, 1 to 1099511627776\n(default 67108864; sets "
      "NORVA_RAW_QUEUE_MAX_BYTES)"},
     "NORVA_RAW_QUEUE_MAX_BYTES",
     kMaxBudget},
    {{"--msg-queue-bytes", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes of all messages in the outbound queue, 1 to 1099511627776\n(default 67108864; sets "
      "NORVA_MSG_QUEUE_MAX_BYTES)"},
     "NORVA_MSG_QUEUE_MAX_BYTES",
     kMaxBudget},
    {{"--max-list-entries", "N", "a count from 1 to 2147483647",
      "entries in each registration list of a client, 1 to 2147483647\n(default 1024; sets NORVA_REG_MAX_ENTRIES)"},
     "NORVA_REG_MAX_ENTRIES",
     kMaxCount},
    {{"--max-list-entry-bytes", "N", "a byte count from 1 to 2147483646",
      "bytes of one registration list entry, 1 to 2147483646\n(default 1024; sets NORVA_REG_MAX_ENTRY_BYTES)"},
     "NORVA_REG_MAX_ENTRY_BYTES",
     kMaxFramePayload},
    {{"--max-list-bytes-per-user", "BYTES", "a byte count from 1 to 1099511627776",
      "bytes the registration lists of all clients of one peer user\nhold together, each entry its length and 64, 1 "
      "to 1099511627776\n(default 16777216; sets NORVA_REG_MAX_BYTES_PER_USER)"},
     "NORVA_REG_MAX_BYTES_PER_USER",
     kMaxBudget},
    {{"--max-pending", "N", "a count from 1 to 2147483647",
      "connections that have not said HELLO yet, 1 to 2147483647\n(default 64; sets NORVA_IPC_MAX_PENDING)"},
     "NORVA_IPC_MAX_PENDING",
     kMaxCount},
    {{"--max-connections-per-user", "N", "a count from 1 to 2147483647",
      "connections of one peer user, 1 to 2147483647 (default 256;\nsets NORVA_IPC_MAX_PER_USER)"},
     "NORVA_IPC_MAX_PER_USER",
     kMaxCount},
    {{"--max-connections", "N", "a count from 1 to 2147483647",
      "connections in total, 1 to 2147483647 (default 1024; sets\nNORVA_IPC_MAX_CONNECTIONS)"},
     "NORVA_IPC_MAX_CONNECTIONS",
     kMaxCount},
    {{"--max-connect-rate", "N", "a count from 1 to 2147483647",
      "new connections a second of one peer user (twice as many at\nonce), 1 to 2147483647 (default 64; sets "
      "NORVA_IPC_MAX_CONNECT_RATE)"},
     "NORVA_IPC_MAX_CONNECT_RATE",
     kMaxCount},
    {{"--max-name", "BYTES", "a byte count from 1 to 2147483646",
      "longest client name in a HELLO, 1 to 2147483646 (default 4096;\nsets NORVA_IPC_MAX_NAME)"},
     "NORVA_IPC_MAX_NAME",
     kMaxFramePayload},
};

// Kept out of kLimitFlags because BuildTable files that whole array under the Limits group, while
// this one is listed with the general options next to --log-file.
const LimitFlag kLogFileLimit = {
    {"--max-log-file", "BYTES", "a byte count from 1 to 1099511627776",
     "size at which the log file F is rotated: F becomes F.1 (F.1 F.2,\nF.2 F.3, the oldest is replaced) and F starts "
     "empty, 1 to\n1099511627776 (default 67108864; sets NORVA_LOG_FILE_MAX_BYTES)"},
    "NORVA_LOG_FILE_MAX_BYTES",
    kMaxBudget};

// Writes nOut only on success. The cast loses nothing as long as the range from nMin to nMax fits
// Number, which callers have to ensure: --log-level passes 1 to 5, so 6 returns false and leaves
// the level as it was.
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

// The rule keeps a reference to strOut, not a copy, so the string has to live as long as the
// table. An empty argument is stored too, but the false result makes it a usage error.
tools::ValueRule NonEmpty(std::string& strOut)
{
    return [&strOut](const std::string& v) {
        strOut = v;
        return !v.empty();
    };
}

// Kept as text: the library reads it from the environment.
void AddLimit(CLI::App& app, const LimitFlag& flag, HubOptions& o, const char* pszGroup)
{
    // The entry is captured by value and the options by reference. The number parsed is only a
    // check: "--max-name 512" stores the pair NORVA_IPC_MAX_NAME and "512", while "--max-name 0"
    // fails because the range starts at 1. The pair is stored before the check, so the settings
    // count only when the whole parse succeeds.
    tools::AddValueOption(app, flag.option, [&o, flag](const std::string& v) {
        int64_t nValue = 0;
        o.vecLimitSetting.emplace_back(flag.pszVariable, v);
        return ApplyInteger(v, 1, flag.nMax, nValue);
    })->group(pszGroup);
}

// --monitor takes its name only when the next argument is not a flag.
bool ApplyMonitor(const CLI::results_t& vecName, HubOptions& o)
{
    // The option gathers the values of all its occurrences, so "--monitor a --monitor b" arrives
    // here as two names.
    if (vecName.size() > 1) {
        throw tools::CUsageError("option --monitor given more than once");
    }
    // Both arms yield a temporary string, whose life the reference extends to the end of the
    // function.
    const std::string& strName = vecName.empty() ? std::string() : vecName.front();
    // Reading index 0 of an empty string is defined and gives the terminator, so a missing name
    // passes this test. A word such as -x is reported as a stray argument instead of becoming the
    // client's name.
    if (strName[0] == '-') {
        throw tools::CUsageError(tools::StrayArgumentText(strName));
    }
    o.bMonitorClient = true;
    // Without a name, the default already in the options stays.
    o.strMonitorName = strName.empty() ? o.strMonitorName : strName;
    return true;
}

void AddOptions(CLI::App& app, HubOptions& o)
{
    // Zero is accepted and takes effect, because CHub treats only negative ratios as not given.
    tools::AddValueOption(
        app,
        {"--queue-ratio", "R", "a decimal number from 0 to 1000",
         "scale of both queue limits, 0 to 1000 (default 1, or\nNORVA_QUEUE_SIZE_RATIO)"},
        [&o](const std::string& v) { return tools::ParseDecimal(v, 0.0, kMaxQueueRatio, o.dQueueRatio); });
    // Only records the wish. The conflict with --no-resource-monitor is left to CheckCombination,
    // since either flag may come first on the line.
    tools::AddFlag(app, "--low-qps",
                   "run as an agent that cannot limit its own CPU use: the worker\nticks every 20 ms instead of 10 ms "
                   "(sets NORVA_CPU_UNLIMITED=1).\nThe library asks the resource monitor for it, so it needs the\n"
                   "monitor: not with --no-resource-monitor",
                   [&o] { o.bLowQps = true; });
    tools::AddFlag(app, "--no-resource-monitor",
                   "do not create the resource monitor (no heartbeat, no CPU\nthrottling); --monitor is unrelated",
                   [&o] { o.bNoResourceMonitor = true; });
    // Added directly rather than through AddValueOption because its value is optional: expected(0,
    // 1) allows the bare flag. TakeAll passes every value on, so that ApplyMonitor can refuse a
    // repetition with its own message.
    app.add_option(
           "--monitor", [&o](const CLI::results_t& v) { return ApplyMonitor(v, o); },
           "register a virtual client NAME (default hub-monitor) with empty\nlists and print every delivery "
           "to it as one line:\n"
           "  {\"recv\":\"msg\",\"src\":S,\"type\":T,\"data\":D,\"obj_id\":O,\"prio\":P,\"data_ex\":B}\n"
           "  {\"recv\":\"data\",\"data_type\":N,\"data\":D}\na byte string that is not UTF-8 is written "
           "base64 under the key\nwith \"_b64\" appended")
        ->expected(0, 1)
        ->option_text("[NAME]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Zero is within the range here, unlike for the limits, because it turns the periodic line
    // off.
    tools::AddValueOption(
        app,
        {"--stats-interval", "S", "whole seconds from 0 to 86400",
         "print a statistics line every S seconds, 0 to 86400 (default 60,\n0 never):\n"
         "  {\"stats\":{KEY:\"VALUE\",...},\"exceptions\":{NAME:TOTAL,...}}\nSIGUSR1 prints one at once; on Windows "
         "setting the event\nLocal\\norva-ipc-hub-stats-<pid of the hub> does"},
        [&o](const std::string& v) { return ApplyInteger(v, 0, kMaxStatsInterval, o.nStatsInterval); });
    // The range leaves out 0, which CHub takes as no level given.
    tools::AddValueOption(app,
                          {"--log-level", "N", "a level from 1 to 5",
                           "highest level logged, 1 fatal .. 5 debug (default 4, or\nNORVA_LOG_LEVEL)"},
                          [&o](const std::string& v) { return ApplyInteger(v, 1, 5, o.nLogLevel); });
    tools::AddValueOption(
        app, {"--log-file", "F", "a file path", "append the log to F instead of standard error (sets NORVA_LOG_FILE)"},
        NonEmpty(o.strLogFile));
    AddLimit(app, kLogFileLimit, o, "Options");
    // Only the path is taken here. The file is read later by CHub::LoadPolicy, so a bad policy
    // ends with exit status 1, not with the 2 of a usage error.
    tools::AddValueOption(
        app,
        {"--policy", "FILE", "a file path",
         "who may take which names, send and receive which types and list\nthe clients (sets NORVA_IPC_POLICY; the "
         "README's \"Policy\"\nsection). A file that does not load keeps the hub from starting;\nSIGHUP (Windows: the "
         "event Local\\norva-ipc-hub-reload-<pid>)\nreloads it, keeping the policy in force when it does not load"},
        NonEmpty(o.strPolicyFile));
}

// These entries are in the table on every platform, so the help on Windows shows them too, under
// the heading that says they are refused.
void AddPosixOptions(CLI::App& app, HubOptions& o)
{
    tools::AddValueOption(
        app,
        {"--runtime-dir", "DIR", "a directory path",
         "directory of the endpoint socket (sets NORVA_IPC_DIR; default\n$XDG_RUNTIME_DIR/norva, else /run/norva for "
         "root and\n/tmp/norva-<euid> for anyone else). It must belong to this user\nand be writable by nobody else."},
        NonEmpty(o.strRuntimeDir))
        ->group(kPosixGroup);
    tools::AddValueOption(
        app,
        {"--allow-uid", "UID", "a user id from 0 to 4294967294",
         "also admit peers of this user id (repeatable; sets\nNORVA_IPC_ALLOW_UIDS); this user and root are always "
         "admitted"},
        [&o](const std::string& v) {
            // As with the limits, the number serves only as a check and the text is what is kept.
            // 4294967295 is one past the bound and is rejected. The last argument, true, lets the
            // flag repeat, each use adding one id for CHub to join with commas.
            int64_t nUid = 0;
            o.vecAllowUid.push_back(v);
            return ApplyInteger(v, 0, kMaxUid, nUid);
        },
        true)
        ->group(kPosixGroup);
    // The name is resolved during the parse, so strAllowGid holds a decimal id and an unknown
    // group is a usage error. It has room for one group, hence the flag is not repeatable.
    tools::AddValueOption(
        app,
        {"--allow-group", "NAME", "the name of a group of this system",
         "also admit peers in this group, by the group they run as or a\nsupplementary one (sets NORVA_IPC_ALLOW_GID "
         "to its id)\nWith either, the socket's directory and the socket are opened\njust enough for those users to "
         "connect (uids: 0711 and 0666;\nonly a group: 0710 and 0660, owned by that group); without,\nthey stay 0700 "
         "and 0600."},
        [&o](const std::string& v) { return tools::LookUpGroupId(v, o.strAllowGid); })
        ->group(kPosixGroup);
}

// The whole table; o receives what the flags set.
void BuildTable(CLI::App& app, HubOptions& o)
{
    // Option names are indented by 2 and their texts start at column 25; the help texts carry
    // their own line breaks to fit that layout.
    tools::PrepareTable(app, 2, 25, {{kLimitsGroup, kLimitsHeading}, {kPosixGroup, kPosixHeading}});
    app.description(kHead);
    app.footer(kFoot);
    tools::AddHelpAndVersion(app);
    AddOptions(app, o);
    // A new limit needs only an entry in kLimitFlags: this loop gives it its rule, its variable
    // and its line of help.
    for (const LimitFlag& flag : kLimitFlags) {
        AddLimit(app, flag, o, kLimitsGroup);
    }
    AddPosixOptions(app, o);
}

// Runs after the parse, when both flags are known whatever their order. strError is set only when
// the result is false.
bool CheckCombination(const HubOptions& options, std::string& strError)
{
    if (options.bLowQps && options.bNoResourceMonitor) {
        strError = "--low-qps needs the resource monitor: it cannot be combined with --no-resource-monitor";
        return false;
    }
    return true;
}

}  // namespace

// The options may be partly filled unless the outcome is Run, so callers should use them only
// then.
ParseOutcome ParseHubOptions(const std::vector<std::string>& vecArgs, HubOptions& options, std::string& strError)
{
    CLI::App app("", "norva-ipc-hub");
    BuildTable(app, options);
    const ParseOutcome outcome = tools::ParseTable(app, vecArgs, "", strError);
    // Help and version return before the combination check, so "--low-qps --no-resource-monitor
    // --help" still shows the help.
    if (outcome != ParseOutcome::Run) {
        return outcome;
    }
    return CheckCombination(options, strError) ? ParseOutcome::Run : ParseOutcome::UsageError;
}

std::string HubUsage()
{
    // Only gives the rules something to refer to; nothing is parsed, so none of them runs. It is
    // declared before the table and so outlives it.
    HubOptions options;
    CLI::App app("", "norva-ipc-hub");
    BuildTable(app, options);
    return app.help();
}

}  // namespace hub
}  // namespace norva
