// The client tool's command line: global options, then one or more commands that
// run in order on one connection.
#ifndef NORVA_CLIENT_ARGS_H
#define NORVA_CLIENT_ARGS_H

#include "common/CommandLine.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace norva {
namespace client {

// Where a command's data comes from; LoadCommandData turns it into text.
struct DataSpec {
    enum class Kind { None, Text, File, Stdin };
    Kind kind = Kind::None;
    std::string strValue;  // the text, or the file path
};

struct RegisterCommand {
    bool bBlack = false;
    bool bReg = true;
    std::vector<std::string> vecClient;
    std::vector<std::string> vecType;
    int32_t nQps = -1;  // negative: leave the limit as it is
};

struct SendCommand {
    std::string strType;
    DataSpec data;
};

struct SendJsonCommand {
    std::string strText;
};

struct SendExCommand {
    std::string strType;
    int32_t nPrio = 2;
    std::string strObjId;
    bool bIpcMsg = false;
    DataSpec data;
};

struct ListenCommand {
    int64_t nCount = 0;          // 0: no limit
    double dTimeoutSeconds = 0;  // 0: no limit
};

struct ListCommand {
    std::string strName;  // empty: every client
};

using ClientCommand =
    std::variant<RegisterCommand, SendCommand, SendJsonCommand, SendExCommand, ListenCommand, ListCommand>;

struct ClientOptions {
    std::string strName = "norva-ipc-client";
    std::string strRuntimeDir;
    std::vector<ClientCommand> vecCommand;
};

using tools::ParseOutcome;

ParseOutcome ParseClientArgs(const std::vector<std::string>& vecArgs, ClientOptions& options, std::string& strError);
// Reads every file and standard input the commands name, and checks that plain
// data is UTF-8. False, with strError, when that fails (a usage error).
bool LoadCommandData(ClientOptions& options, std::string& strError);

// The text of --help, made from the same tables.
std::string ClientUsage();

}  // namespace client
}  // namespace norva

#endif
