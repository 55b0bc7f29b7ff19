/*
 * Turns the command line into global options and a list of commands kept in the order given. The
 * global table stops at the first word it does not know; the rest is cut into one slice per
 * command word, and each slice is parsed by a CLI11 table that the command's own builder fills.
 * The usage text is made from the same tables, so parsing and help share their definitions.
 * Parsing only notes where data comes from: LoadCommandData has to run afterwards to read files
 * and standard input.
 */
#include "ClientArgs.h"

#include "StandardInput.h"
#include "common/ArgNumber.h"
#include "common/JsonText.h"

#include <fstream>
#include <iterator>
#include <limits>

namespace norva {
namespace client {

namespace {

const char* const kHead =
    "Usage: norva-ipc-client [--name NAME] [--runtime-dir DIR] COMMAND [ARG]... [COMMAND [ARG]...]...\n"
    "       norva-ipc-client --help | --version\n"
    "Talks to a running norva-ipc-hub: connects under NAME, then runs the commands in order on\n"
    "that one connection. Registrations belong to the connection, so register and listen go in\n"
    "one invocation. It talks only to a hub run by its own user or root (SYSTEM), or by a user\n"
    "listed in NORVA_IPC_ALLOW_UIDS (Windows: NORVA_IPC_ALLOW_SIDS); any other is refused.\n";

// Used twice: as the footer of the global help, and at the very end of ClientUsage, below the
// commands.
const char* const kFoot =
    "Exit status:\n"
    "  0  every command succeeded (listen: N messages printed, or SECONDS passed without --count)\n"
    "  1  cannot connect, a send failed, the hub closed the connection during listen, listen\n"
    "     timed out before N messages arrived, or the hub refused a list\n"
    "  2  usage error, also a --data-file that cannot be read\n"
    "\n"
    "Examples:\n"
    "  norva-ipc-client --name watcher register --type chat listen --count 1 --timeout 10\n"
    "  norva-ipc-client --name talker send --type chat --data hello\n";

constexpr size_t kCommandIndent = 8;
constexpr size_t kCommandColumn = 30;

// The rule keeps a reference, so the target must outlive the table's parse. The value is stored
// before it is judged: a refused empty text has already overwritten the field.
tools::ValueRule NonEmpty(std::string& strOut)
{
    return [&strOut](const std::string& v) {
        strOut = v;
        return !v.empty();
    };
}

// Accepts an empty text too, so --obj-id "" is valid.
tools::ValueRule AnyText(std::string& strOut)
{
    return [&strOut](const std::string& v) {
        strOut = v;
        return true;
    };
}

// The cast to Number is not checked, so nMin and nMax must lie within its range. A refused value
// leaves nOut as it was.
template <class Number>
tools::ValueRule IntegerIn(int64_t nMin, int64_t nMax, Number& nOut)
{
    return [nMin, nMax, &nOut](const std::string& v) {
        int64_t nValue = 0;
        if (!tools::ParseInteger(v, nMin, nMax, nValue)) {
            return false;
        }
        nOut = static_cast<Number>(nValue);
        return true;
    };
}

// The kind, not the text, tells whether data was given: after --data "" a --data-file is refused
// just the same. The throw leaves from inside an option's callback and is a usage error.
void SetData(DataSpec& data, DataSpec::Kind kind, const std::string& strValue)
{
    if (data.kind != DataSpec::Kind::None) {
        throw tools::CUsageError("only one of --data, --data-file and --data-stdin per command");
    }
    data.kind = kind;
    data.strValue = strValue;
}

// --data, --data-file and --data-stdin: at most one per command.
void AddDataOptions(CLI::App& app, DataSpec& data, const char* pszValueName, const char* pszDataHelp)
{
    tools::AddValueOption(app, {"--data", pszValueName, "a text", pszDataHelp}, [&data](const std::string& v) {
        SetData(data, DataSpec::Kind::Text, v);
        return true;
    });
    // Only the path is stored here; the content replaces it in LoadData.
    tools::AddValueOption(app, {"--data-file", "FILE", "a file path", "the data is the content of FILE"},
                          [&data](const std::string& v) {
                              SetData(data, DataSpec::Kind::File, v);
                              return true;
                          });
    tools::AddFlag(app, "--data-stdin", "the data is all of standard input",
                   [&data] { SetData(data, DataSpec::Kind::Stdin, std::string()); });
}

void RequireType(CLI::App& app, const char* pszCommand, const std::string& strType)
{
    // Runs once the slice is parsed, so --type may stand after the other options. strType is held
    // by reference because it is still empty when this is set up; a copy would stay empty.
    app.final_callback([pszCommand, &strType] {
        if (strType.empty()) {
            throw tools::CUsageError(std::string(pszCommand) + " needs --type TYPE");
        }
    });
}

void BuildRegister(CLI::App& app, ClientCommand& command)
{
    // The callbacks below refer to the struct inside the variant, so command must stay in place,
    // with the same alternative, until parsing is over. The other builders rely on the same rule.
    RegisterCommand& c = command.emplace<RegisterCommand>();
    CLI::Option* pWhite = app.add_flag_callback(
        "--white", [&c] { c.bBlack = false; }, "the white list (the default)");
    // An exclusion works both ways, so --white and --black together fail in either order, as do
    // --reg and --unreg.
    app.add_flag_callback(
           "--black", [&c] { c.bBlack = true; }, "the black list")
        ->excludes(pWhite);
    CLI::Option* pReg = app.add_flag_callback(
        "--reg", [&c] { c.bReg = true; }, "add to the list (the default)");
    app.add_flag_callback(
           "--unreg", [&c] { c.bReg = false; }, "remove from the list")
        ->excludes(pReg);
    // The comma expression adds the name and then yields true, as any text is accepted. The last
    // argument makes the option repeatable, and the names keep their order.
    tools::AddValueOption(
        app, {"--client", "NAME", "a client name", "a sender name (repeatable)"},
        [&c](const std::string& v) { return c.vecClient.push_back(v), true; }, true);
    tools::AddValueOption(
        app, {"--type", "TYPE", "a message type", "a message type (repeatable)"},
        [&c](const std::string& v) { return c.vecType.push_back(v), true; }, true);
    tools::AddValueOption(app,
                          {"--qps", "N", "an integer from 0 to 2147483647",
                           "queued messages per 100 worker ticks, 0 to\n2147483647 (0: no limit)"},
                          IntegerIn(0, std::numeric_limits<int32_t>::max(), c.nQps));
}

void BuildSend(CLI::App& app, ClientCommand& command)
{
    SendCommand& c = command.emplace<SendCommand>();
    tools::AddValueOption(app, {"--type", "TYPE", "a non-empty text", "the message type"}, NonEmpty(c.strType));
    AddDataOptions(app, c.data, "TEXT", "the data, UTF-8 text");
    RequireType(app, "send", c.strType);
}

void BuildSendJson(CLI::App& app, ClientCommand& command)
{
    SendJsonCommand& c = command.emplace<SendJsonCommand>();
    // Not marked as required: ParseCommand reports a missing TEXT itself, before this table is
    // parsed.
    app.add_option("TEXT", c.strText, "the JSON text, sent as it is");
}

void BuildSendEx(CLI::App& app, ClientCommand& command)
{
    SendExCommand& c = command.emplace<SendExCommand>();
    tools::AddValueOption(app, {"--type", "TYPE", "a non-empty text", "the message type"}, NonEmpty(c.strType));
    // The full 32-bit range is allowed, negative priorities included.
    tools::AddValueOption(app, {"--prio", "N", "a 32-bit integer", "the priority, a 32-bit integer (default 2)"},
                          IntegerIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), c.nPrio));
    tools::AddValueOption(app, {"--obj-id", "ID", "a text", "the object id"}, AnyText(c.strObjId));
    tools::AddFlag(app, "--ipc-msg", "keep the message from the hub's virtual clients", [&c] { c.bIpcMsg = true; });
    AddDataOptions(app, c.data, "BYTES", "the data, any bytes");
    RequireType(app, "send-ex", c.strType);
}

void BuildListen(CLI::App& app, ClientCommand& command)
{
    ListenCommand& c = command.emplace<ListenCommand>();
    // 0 is refused, so --count cannot ask for a listen that ends before its first message.
    tools::AddValueOption(app, {"--count", "N", "a count of 1 or more", "end after N messages, 1 or more"},
                          IntegerIn(1, std::numeric_limits<int64_t>::max(), c.nCount));
    tools::AddValueOption(
        app,
        {"--timeout", "SECONDS", "seconds, a decimal number above 0", "end after SECONDS, a decimal number above 0"},
        [&c](const std::string& v) {
            // The range given to ParseDecimal begins at 0.0, so the second test is what shuts out
            // 0 itself. The upper bound is 1e9 seconds.
            return tools::ParseDecimal(v, 0.0, 1e9, c.dTimeoutSeconds) && c.dTimeoutSeconds > 0.0;
        });
}

void BuildList(CLI::App& app, ClientCommand& command)
{
    ListCommand& c = command.emplace<ListCommand>();
    app.add_option("NAME", c.strName, "only the clients named NAME");
}

// Ties a command's word to its help texts and to the function that fills its option table and
// picks its variant alternative.
struct CommandEntry {
    const char* pszWord;
    const char* pszSynopsis;
    const char* pszSummary;
    void (*pfnBuild)(CLI::App&, ClientCommand&);
};

// The order here is the order in the usage text. Each summary must end with a newline, on which
// the indenting in ClientUsage depends. The word send-json is also compared by name in CommandEnd
// and ParseCommand, so renaming it means changing those too.
const CommandEntry kCommands[] = {
    {"register", "[--white|--black] [--reg|--unreg] [--client NAME]... [--type TYPE]... [--qps N]",
     "Add the sender names and message types to (--reg, the default) or remove them from\n"
     "(--unreg) this connection's white list (the default) or black list. The black list\n"
     "beats the white list; an empty white list lets every message through. --qps N, 0 to\n"
     "2147483647, limits the queued messages the hub sends this connection per 100 worker\n"
     "ticks (0: no limit). Until it registers, a connection receives only messages of type\n"
     "T_MSG_IPC_NETWORK_NOTIFY and messages from protocol_ipc_client.\n",
     BuildRegister},
    {"send", "--type TYPE [--data TEXT | --data-file FILE | --data-stdin]",
     "Send plain data: the JSON text {\"type\":TYPE,\"data\":TEXT}, or {\"type\":TYPE} without\n"
     "data. The data must be UTF-8; use send-ex for other bytes.\n",
     BuildSend},
    {"send-json", "TEXT", "Send TEXT as plain data, unchanged; the hub routes it by its string member \"type\".\n",
     BuildSendJson},
    {"send-ex", "--type TYPE [--prio N] [--obj-id ID] [--ipc-msg] [--data BYTES | --data-file FILE | --data-stdin]",
     "Send an extended-data frame; its data may be any bytes. --prio (a 32-bit integer,\n"
     "default 2) and --obj-id are passed on to the receivers; --ipc-msg keeps the message\n"
     "from the hub's virtual clients.\n",
     BuildSendEx},
    {"listen", "[--count N] [--timeout SECONDS]",
     "Print each message the hub sends this connection as one JSON line: {\"data\":PAYLOAD},\n"
     "or {\"data_b64\":BASE64} when the payload is not UTF-8. Messages that arrived since the\n"
     "connect are printed too. Ends after N messages (1 or more), after SECONDS (a decimal\n"
     "number above 0), or when the hub closes the connection.\n",
     BuildListen},
    {"list", "[NAME]",
     "Print who is connected to the hub, one JSON object per client and line (this\n"
     "connection among them), or only the clients named NAME. The hub answers only its own\n"
     "user, root and the users its policy's \"introspect\" admits; any other is refused.\n",
     BuildList},
};

// An exact, case-sensitive match. The null result also serves CommandEnd, which takes such a word
// for an argument of the current command.
const CommandEntry* FindCommand(const std::string& strWord)
{
    for (const CommandEntry& entry : kCommands) {
        if (strWord == entry.pszWord) {
            return &entry;
        }
    }
    return nullptr;
}

void PrepareCommandTable(CLI::App& app) { tools::PrepareTable(app, kCommandIndent, kCommandColumn); }

void BuildGlobalTable(CLI::App& app, ClientOptions& options)
{
    tools::PrepareTable(app, 2, 23);
    app.description(kHead);
    app.footer(kFoot);
    // Stops at the first word that is no global option and leaves everything from there on
    // unparsed; without it the options of the commands would be errors here. Global options must
    // therefore come before the first command.
    app.prefix_command();
    tools::AddHelpAndVersion(app);
    tools::AddValueOption(app,
                          {"--name", "NAME", "a non-empty text",
                           "client name the hub knows this connection by (default norva-ipc-client)"},
                          NonEmpty(options.strName));
    tools::AddValueOption(app,
                          {"--runtime-dir", "DIR", "a non-empty text",
                           "POSIX only: directory of the hub's socket (sets NORVA_IPC_DIR; default\nas the hub's: "
                           "$XDG_RUNTIME_DIR/norva, else /run/norva for root and\n/tmp/norva-<euid> for anyone else; "
                           "without it the client also looks\nin /run/norva, where a hub run as a service serves). On "
                           "Windows\nthe hub is always at the named pipe \\\\.\\pipe\\<name>."},
                          NonEmpty(options.strRuntimeDir));
}

// A command's arguments run to the next command word; send-json's TEXT is
// whatever follows it, even a command word or a text that starts with '-'.
size_t CommandEnd(const std::vector<std::string>& vecArgs, size_t nWord)
{
    size_t nEnd = nWord + 1;
    // With "send-json list list" the first list is the TEXT and the second starts a new command,
    // so the slice ends at 2. As the last word, send-json gets an empty slice.
    if (vecArgs[nWord] == "send-json" && nEnd < vecArgs.size()) {
        ++nEnd;
    }
    while (nEnd < vecArgs.size() && FindCommand(vecArgs[nEnd]) == nullptr) {
        ++nEnd;
    }
    return nEnd;
}

bool ParseCommand(const std::vector<std::string>& vecArgs, size_t nWord, size_t nEnd, ClientOptions& options,
                  std::string& strError)
{
    // The result is not tested for null: nWord must point at a command word. CheckCommandWord sees
    // to that for the first, and CommandEnd stops only at such a word or at the end.
    const CommandEntry& entry = *FindCommand(vecArgs[nWord]);
    std::vector<std::string> vecCommandArgs(vecArgs.begin() + static_cast<std::ptrdiff_t>(nWord) + 1,
                                            vecArgs.begin() + static_cast<std::ptrdiff_t>(nEnd));
    if (std::string(entry.pszWord) == "send-json") {
        if (vecCommandArgs.empty()) {
            strError = "send-json needs the JSON text";
            return false;
        }
        // Past the end of options, so that a text starting with '-' is the text.
        vecCommandArgs.insert(vecCommandArgs.begin(), "--");
    }
    // A new table for each slice, so a command given twice starts from its defaults each time.
    CLI::App app;
    PrepareCommandTable(app);
    ClientCommand command;
    entry.pfnBuild(app, command);
    if (tools::ParseTable(app, vecCommandArgs, std::string(" for ") + entry.pszWord, strError) != ParseOutcome::Run) {
        return false;
    }
    // Moved only after the parse, because the table's callbacks write into this local. A failed
    // command is not added, though those before it stay in options.
    options.vecCommand.push_back(std::move(command));
    return true;
}

// The first word after the global options must name a command.
bool CheckCommandWord(const std::vector<std::string>& vecArgs, std::string& strError)
{
    if (vecArgs.empty()) {
        strError = "no command given";
        return false;
    }
    const std::string& strWord = vecArgs.front();
    if (FindCommand(strWord) != nullptr) {
        return true;
    }
    // A lone "-" is too short for an option and is reported as an unknown command, while "--foo"
    // is an unknown option: the global table left it over like any word it does not know.
    const bool bOption = strWord.size() > 1 && strWord[0] == '-';
    strError = (bOption ? "unknown option '" : "unknown command '") + strWord + "'";
    return false;
}

bool ReadFile(const std::string& strPath, std::string& strContent, std::string& strError)
{
    // Binary, so that Windows does not translate line ends and the bytes are sent as they are in
    // the file.
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        strError = "cannot read the data file '" + strPath + "'";
        return false;
    }
    strContent.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Reduces File and Stdin to Text, so that once loaded only None and Text are left. None remains
// distinct from an empty text.
bool LoadData(DataSpec& data, std::string& strError)
{
    switch (data.kind) {
    case DataSpec::Kind::File: {
        // Copied, since the content is written into the very string that holds the path.
        const std::string strPath = data.strValue;
        if (!ReadFile(strPath, data.strValue, strError)) {
            return false;
        }
        break;
    }
    case DataSpec::Kind::Stdin: data.strValue = ReadAllStandardInput(); break;
    case DataSpec::Kind::None:
    case DataSpec::Kind::Text: return true;
    }
    data.kind = DataSpec::Kind::Text;
    return true;
}

// Points into the command, so it is valid only while the variant keeps its alternative. A new
// command with data options has to be added here, or its file or standard input is never read.
DataSpec* CommandData(ClientCommand& command)
{
    if (auto* pSend = std::get_if<SendCommand>(&command)) {
        return &pSend->data;
    }
    if (auto* pSendEx = std::get_if<SendExCommand>(&command)) {
        return &pSendEx->data;
    }
    return nullptr;
}

}  // namespace

// Given "--name w register --type chat listen --count 1", the global table takes the first two
// words. The other six become the slices 0 to 3 for register and 3 to 6 for listen. Commands are
// appended, so options should come in with an empty list.
ParseOutcome ParseClientArgs(const std::vector<std::string>& vecArgs, ClientOptions& options, std::string& strError)
{
    CLI::App app("", "norva-ipc-client");
    BuildGlobalTable(app, options);
    const ParseOutcome outcome = tools::ParseTable(app, vecArgs, "", strError);
    // Help, version and errors end here, before a command word is looked for.
    if (outcome != ParseOutcome::Run) {
        return outcome;
    }
    const std::vector<std::string> vecRest = app.remaining();
    if (!CheckCommandWord(vecRest, strError)) {
        return ParseOutcome::UsageError;
    }
    // CommandEnd returns at least nWord + 1, so each round advances, even for a command without
    // arguments.
    for (size_t nWord = 0; nWord < vecRest.size();) {
        const size_t nEnd = CommandEnd(vecRest, nWord);
        if (!ParseCommand(vecRest, nWord, nEnd, options, strError)) {
            return ParseOutcome::UsageError;
        }
        nWord = nEnd;
    }
    return ParseOutcome::Run;
}

std::string ClientUsage()
{
    // Nothing is parsed here; the options and the bound command below only give the tables
    // something to refer to.
    ClientOptions options;
    CLI::App app("", "norva-ipc-client");
    BuildGlobalTable(app, options);
    // Emptied, because help() would print the footer ahead of the command list; it is appended
    // after the list instead.
    app.footer("");
    std::string strUsage = app.help() + "\nCommands:\n";
    for (const CommandEntry& entry : kCommands) {
        CLI::App command;
        PrepareCommandTable(command);
        ClientCommand bound;
        entry.pfnBuild(command, bound);
        std::string strSummary = "      " + std::string(entry.pszSummary);
        // Indents the line after each newline except the last, which has nothing behind it:
        // "a\nb\n" gets blanks before b only, as a has its own from above. That final newline is
        // also what ends the loop, for npos + 1 wraps to 0 and would not.
        for (size_t nAt = strSummary.find('\n'); nAt + 1 < strSummary.size(); nAt = strSummary.find('\n', nAt + 1)) {
            strSummary.insert(nAt + 1, "      ");
        }
        strUsage += "  " + std::string(entry.pszWord) + " " + entry.pszSynopsis + "\n" + strSummary +
                    tools::OptionLines(command, "Options");
    }
    return strUsage + "\n" + kFoot;
}

// Works through the commands in order and stops at the first failure, with the data of earlier
// commands already loaded.
bool LoadCommandData(ClientOptions& options, std::string& strError)
{
    int nStdinReaders = 0;
    for (ClientCommand& command : options.vecCommand) {
        DataSpec* pData = CommandData(command);
        if (pData == nullptr) {
            continue;
        }
        // Standard input can be read to its end only once, so a second reader would get nothing.
        // The counter moves only for Stdin entries, because the left side is tested first.
        if (pData->kind == DataSpec::Kind::Stdin && ++nStdinReaders > 1) {
            strError = "only one command can read --data-stdin";
            return false;
        }
        if (!LoadData(*pData, strError)) {
            return false;
        }
        // Tested after loading, so the rule covers text, files and standard input alike. send puts
        // its data into a JSON text, which must be UTF-8; send-ex is left out because it carries
        // any bytes.
        if (std::holds_alternative<SendCommand>(command) && !tools::IsValidUtf8(pData->strValue)) {
            strError = "the data of send must be UTF-8 text; send other bytes with send-ex";
            return false;
        }
    }
    return true;
}

}  // namespace client
}  // namespace norva
