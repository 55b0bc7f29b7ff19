#include "ClientArgs.h"

#include "StandardInput.h"
#include "common/ArgNumber.h"
#include "common/JsonText.h"
#include "common/PlatformFlags.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <set>

namespace norva {
namespace client {

const char* const kClientUsage =
    "Usage: norva-ipc-client [--name NAME] [--runtime-dir DIR] COMMAND [ARG]... [COMMAND [ARG]...]...\n"
    "       norva-ipc-client --help | --version\n"
    "Talks to a running norva-ipc-hub: connects under NAME, then runs the commands in order on\n"
    "that one connection. Registrations belong to the connection, so register and listen go in\n"
    "one invocation. It talks only to a hub run by its own user or root (SYSTEM), or by a user\n"
    "listed in NORVA_IPC_ALLOW_UIDS (Windows: NORVA_IPC_ALLOW_SIDS); any other is refused.\n"
    "\n"
    "Options:\n"
    "  --name NAME          client name the hub knows this connection by (default norva-ipc-client)\n"
    "  --runtime-dir DIR    POSIX only: directory of the hub's socket (sets NORVA_IPC_DIR; default\n"
    "                       as the hub's: $XDG_RUNTIME_DIR/norva, else /run/norva for root and\n"
    "                       /tmp/norva-<euid> for anyone else; without it the client also looks\n"
    "                       in /run/norva, where a hub run as a service serves). On Windows\n"
    "                       the hub is always at the named pipe \\\\.\\pipe\\<name>.\n"
    "  --help               show this text and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Commands:\n"
    "  register [--white|--black] [--reg|--unreg] [--client NAME]... [--type TYPE]... [--qps N]\n"
    "      Add the sender names and message types to (--reg, the default) or remove them from\n"
    "      (--unreg) this connection's white list (the default) or black list. The black list\n"
    "      beats the white list; an empty white list lets every message through. --qps N, 0 to\n"
    "      2147483647, limits the queued messages the hub sends this connection per 100 worker\n"
    "      ticks (0: no limit). Until it registers, a connection receives only messages of type\n"
    "      T_MSG_IPC_NETWORK_NOTIFY and messages from protocol_ipc_client.\n"
    "  send --type TYPE [--data TEXT | --data-file FILE | --data-stdin]\n"
    "      Send plain data: the JSON text {\"type\":TYPE,\"data\":TEXT}, or {\"type\":TYPE} without\n"
    "      data. The data must be UTF-8; use send-ex for other bytes.\n"
    "  send-json TEXT\n"
    "      Send TEXT as plain data, unchanged; the hub routes it by its string member \"type\".\n"
    "  send-ex --type TYPE [--prio N] [--obj-id ID] [--ipc-msg] [--data BYTES | --data-file FILE | --data-stdin]\n"
    "      Send an extended-data frame; its data may be any bytes. --prio (a 32-bit integer,\n"
    "      default 2) and --obj-id are passed on to the receivers; --ipc-msg keeps the message\n"
    "      from the hub's virtual clients.\n"
    "  listen [--count N] [--timeout SECONDS]\n"
    "      Print each message the hub sends this connection as one JSON line: {\"data\":PAYLOAD},\n"
    "      or {\"data_b64\":BASE64} when the payload is not UTF-8. Messages that arrived since the\n"
    "      connect are printed too. Ends after N messages (1 or more), after SECONDS (a decimal\n"
    "      number above 0), or when the hub closes the connection.\n"
    "\n"
    "Exit status:\n"
    "  list [NAME]\n"
    "      Print who is connected to the hub, one JSON object per client and line (this\n"
    "      connection among them), or only the clients named NAME. The hub answers only its own\n"
    "      user, root and the users its policy's \"introspect\" admits; any other is refused.\n"
    "\n"
    "  0  every command succeeded (listen: N messages printed, or SECONDS passed without --count)\n"
    "  1  cannot connect, a send failed, the hub closed the connection during listen, listen\n"
    "     timed out before N messages arrived, or the hub refused a list\n"
    "  2  usage error, also a --data-file that cannot be read\n"
    "\n"
    "Examples:\n"
    "  norva-ipc-client --name watcher register --type chat listen --count 1 --timeout 10\n"
    "  norva-ipc-client --name talker send --type chat --data hello\n";

namespace {

const std::set<std::string>& CommandWords()
{
    static const std::set<std::string> s_words = {"register", "send", "send-json", "send-ex", "listen", "list"};
    return s_words;
}

class CArgCursor {
public:
    explicit CArgCursor(const std::vector<std::string>& vecArgs) : m_vecArgs(vecArgs) {}

    bool AtEnd() const { return m_nNext >= m_vecArgs.size(); }
    const std::string& Peek() const { return m_vecArgs[m_nNext]; }
    const std::string& Take() { return m_vecArgs[m_nNext++]; }
    // True while the next argument belongs to the current command.
    bool InCommand() const { return !AtEnd() && CommandWords().count(Peek()) == 0; }

    bool TakeValue(const std::string& strFlag, std::string& strValue, std::string& strError)
    {
        if (AtEnd()) {
            strError = "option " + strFlag + " needs a value";
            return false;
        }
        strValue = Take();
        return true;
    }

private:
    const std::vector<std::string>& m_vecArgs;
    size_t m_nNext = 0;
};

bool InvalidValue(const std::string& strFlag, const std::string& strValue, const char* pszExpected,
                  std::string& strError)
{
    strError = "invalid value '" + strValue + "' for " + strFlag + ": expected " + pszExpected;
    return false;
}

bool TakeInt(CArgCursor& cursor, const std::string& strFlag, int64_t nMin, int64_t nMax, const char* pszExpected,
             int64_t& nValue, std::string& strError)
{
    std::string strValue;
    if (!cursor.TakeValue(strFlag, strValue, strError)) {
        return false;
    }
    return tools::ParseInteger(strValue, nMin, nMax, nValue) || InvalidValue(strFlag, strValue, pszExpected, strError);
}

bool TakeNonEmpty(CArgCursor& cursor, const std::string& strFlag, std::string& strValue, std::string& strError)
{
    if (!cursor.TakeValue(strFlag, strValue, strError)) {
        return false;
    }
    return !strValue.empty() || InvalidValue(strFlag, strValue, "a non-empty text", strError);
}

// --data, --data-file and --data-stdin: at most one per command.
bool TakeData(CArgCursor& cursor, const std::string& strFlag, DataSpec& data, std::string& strError)
{
    if (data.kind != DataSpec::Kind::None) {
        strError = "only one of --data, --data-file and --data-stdin per command";
        return false;
    }
    if (strFlag == "--data-stdin") {
        data.kind = DataSpec::Kind::Stdin;
        return true;
    }
    data.kind = strFlag == "--data" ? DataSpec::Kind::Text : DataSpec::Kind::File;
    return cursor.TakeValue(strFlag, data.strValue, strError);
}

bool IsDataFlag(const std::string& strFlag)
{
    return strFlag == "--data" || strFlag == "--data-file" || strFlag == "--data-stdin";
}

bool IsOptionWord(const std::string& strWord) { return strWord.size() > 1 && strWord[0] == '-'; }

bool UnknownOption(const std::string& strCommand, const std::string& strFlag, std::string& strError)
{
    strError = (IsOptionWord(strFlag) ? "unknown option '" : "unexpected argument '") + strFlag + "' for " + strCommand;
    return false;
}

bool RequireType(const std::string& strCommand, const std::string& strType, std::string& strError)
{
    if (strType.empty()) {
        strError = strCommand + " needs --type TYPE";
        return false;
    }
    return true;
}

bool ParseRegister(CArgCursor& cursor, RegisterCommand& command, std::string& strError)
{
    while (cursor.InCommand()) {
        const std::string strFlag = cursor.Take();
        std::string strValue;
        int64_t nQps = 0;
        if (strFlag == "--white" || strFlag == "--black") {
            command.bBlack = strFlag == "--black";
        } else if (strFlag == "--reg" || strFlag == "--unreg") {
            command.bReg = strFlag == "--reg";
        } else if (strFlag == "--client" || strFlag == "--type") {
            if (!cursor.TakeValue(strFlag, strValue, strError)) {
                return false;
            }
            (strFlag == "--client" ? command.vecClient : command.vecType).push_back(strValue);
        } else if (strFlag == "--qps") {
            if (!TakeInt(cursor, strFlag, 0, std::numeric_limits<int32_t>::max(), "an integer from 0 to 2147483647",
                         nQps, strError)) {
                return false;
            }
            command.nQps = static_cast<int32_t>(nQps);
        } else {
            return UnknownOption("register", strFlag, strError);
        }
    }
    return true;
}

bool ParseSend(CArgCursor& cursor, SendCommand& command, std::string& strError)
{
    while (cursor.InCommand()) {
        const std::string strFlag = cursor.Take();
        if (strFlag == "--type") {
            if (!TakeNonEmpty(cursor, strFlag, command.strType, strError)) {
                return false;
            }
        } else if (IsDataFlag(strFlag)) {
            if (!TakeData(cursor, strFlag, command.data, strError)) {
                return false;
            }
        } else {
            return UnknownOption("send", strFlag, strError);
        }
    }
    return RequireType("send", command.strType, strError);
}

bool ParseSendJson(CArgCursor& cursor, SendJsonCommand& command, std::string& strError)
{
    if (cursor.AtEnd()) {
        strError = "send-json needs the JSON text";
        return false;
    }
    command.strText = cursor.Take();
    return true;
}

bool ParseSendEx(CArgCursor& cursor, SendExCommand& command, std::string& strError)
{
    while (cursor.InCommand()) {
        const std::string strFlag = cursor.Take();
        int64_t nPrio = 0;
        if (strFlag == "--type") {
            if (!TakeNonEmpty(cursor, strFlag, command.strType, strError)) {
                return false;
            }
        } else if (strFlag == "--prio") {
            if (!TakeInt(cursor, strFlag, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                         "a 32-bit integer", nPrio, strError)) {
                return false;
            }
            command.nPrio = static_cast<int32_t>(nPrio);
        } else if (strFlag == "--obj-id") {
            if (!cursor.TakeValue(strFlag, command.strObjId, strError)) {
                return false;
            }
        } else if (strFlag == "--ipc-msg") {
            command.bIpcMsg = true;
        } else if (IsDataFlag(strFlag)) {
            if (!TakeData(cursor, strFlag, command.data, strError)) {
                return false;
            }
        } else {
            return UnknownOption("send-ex", strFlag, strError);
        }
    }
    return RequireType("send-ex", command.strType, strError);
}

bool ParseListen(CArgCursor& cursor, ListenCommand& command, std::string& strError)
{
    while (cursor.InCommand()) {
        const std::string strFlag = cursor.Take();
        std::string strValue;
        if (strFlag == "--count") {
            if (!TakeInt(cursor, strFlag, 1, std::numeric_limits<int64_t>::max(), "a count of 1 or more",
                         command.nCount, strError)) {
                return false;
            }
        } else if (strFlag == "--timeout") {
            if (!cursor.TakeValue(strFlag, strValue, strError)) {
                return false;
            }
            if (!tools::ParseDecimal(strValue, 0.0, 1e9, command.dTimeoutSeconds) || command.dTimeoutSeconds <= 0.0) {
                return InvalidValue(strFlag, strValue, "seconds, a decimal number above 0", strError);
            }
        } else {
            return UnknownOption("listen", strFlag, strError);
        }
    }
    return true;
}

bool ParseList(CArgCursor& cursor, ListCommand& command, std::string& strError)
{
    if (cursor.InCommand() && cursor.Peek().compare(0, 2, "--") != 0) {
        command.strName = cursor.Take();
    }
    if (cursor.InCommand()) {
        return UnknownOption("list", cursor.Take(), strError);
    }
    return true;
}

template <class Command>
bool ParseInto(CArgCursor& cursor, ClientOptions& options, std::string& strError,
               bool (*pfnParse)(CArgCursor&, Command&, std::string&))
{
    Command command;
    if (!pfnParse(cursor, command, strError)) {
        return false;
    }
    options.vecCommand.emplace_back(std::move(command));
    return true;
}

bool ParseCommand(CArgCursor& cursor, ClientOptions& options, std::string& strError)
{
    const std::string strWord = cursor.Take();
    if (strWord == "register") {
        return ParseInto<RegisterCommand>(cursor, options, strError, ParseRegister);
    }
    if (strWord == "send") {
        return ParseInto<SendCommand>(cursor, options, strError, ParseSend);
    }
    if (strWord == "send-json") {
        return ParseInto<SendJsonCommand>(cursor, options, strError, ParseSendJson);
    }
    if (strWord == "send-ex") {
        return ParseInto<SendExCommand>(cursor, options, strError, ParseSendEx);
    }
    if (strWord == "list") {
        return ParseInto<ListCommand>(cursor, options, strError, ParseList);
    }
    return ParseInto<ListenCommand>(cursor, options, strError, ParseListen);
}

ParseOutcome ParseGlobalOptions(CArgCursor& cursor, ClientOptions& options, std::string& strError)
{
    while (cursor.InCommand()) {
        const std::string strFlag = cursor.Take();
        strError = tools::UnavailableFlagReason(strFlag);
        if (!strError.empty()) {
            return ParseOutcome::UsageError;
        }
        bool bOk = true;
        if (strFlag == "--help") {
            return ParseOutcome::Help;
        } else if (strFlag == "--version") {
            return ParseOutcome::Version;
        } else if (strFlag == "--name") {
            bOk = TakeNonEmpty(cursor, strFlag, options.strName, strError);
        } else if (strFlag == "--runtime-dir") {
            bOk = TakeNonEmpty(cursor, strFlag, options.strRuntimeDir, strError);
        } else {
            strError = (IsOptionWord(strFlag) ? "unknown option '" : "unknown command '") + strFlag + "'";
            bOk = false;
        }
        if (!bOk) {
            return ParseOutcome::UsageError;
        }
    }
    return ParseOutcome::Run;
}

bool ReadFile(const std::string& strPath, std::string& strContent, std::string& strError)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        strError = "cannot read the data file '" + strPath + "'";
        return false;
    }
    strContent.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool LoadData(DataSpec& data, std::string& strError)
{
    switch (data.kind) {
    case DataSpec::Kind::File: {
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

ParseOutcome ParseClientArgs(const std::vector<std::string>& vecArgs, ClientOptions& options, std::string& strError)
{
    CArgCursor cursor(vecArgs);
    const ParseOutcome globalOutcome = ParseGlobalOptions(cursor, options, strError);
    if (globalOutcome != ParseOutcome::Run) {
        return globalOutcome;
    }
    while (!cursor.AtEnd()) {
        if (!ParseCommand(cursor, options, strError)) {
            return ParseOutcome::UsageError;
        }
    }
    if (options.vecCommand.empty()) {
        strError = "no command given";
        return ParseOutcome::UsageError;
    }
    return ParseOutcome::Run;
}

bool LoadCommandData(ClientOptions& options, std::string& strError)
{
    int nStdinReaders = 0;
    for (ClientCommand& command : options.vecCommand) {
        DataSpec* pData = CommandData(command);
        if (pData == nullptr) {
            continue;
        }
        if (pData->kind == DataSpec::Kind::Stdin && ++nStdinReaders > 1) {
            strError = "only one command can read --data-stdin";
            return false;
        }
        if (!LoadData(*pData, strError)) {
            return false;
        }
        if (std::holds_alternative<SendCommand>(command) && !tools::IsValidUtf8(pData->strValue)) {
            strError = "the data of send must be UTF-8 text; send other bytes with send-ex";
            return false;
        }
    }
    return true;
}

}  // namespace client
}  // namespace norva
