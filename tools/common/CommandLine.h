// The programs' command lines as tables of options: each entry holds the flag,
// the rule for its value and its line of --help, so the two cannot drift apart.
// Usage errors are worded by the programs, not by the parser.
#ifndef NORVA_TOOLS_COMMAND_LINE_H
#define NORVA_TOOLS_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva {
namespace tools {

enum class ParseOutcome { Run, Help, Version, UsageError };

// A usage error found by a rule of a table; what() is the whole message.
class CUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option that takes a value.
struct ValueOption {
    const char* pszFlag;
    const char* pszValueName;  // as --help shows it, e.g. BYTES
    const char* pszExpected;   // what a valid value looks like, for the error text
    std::string strHelp;
};

// Applies a value to the settings; false when the text is no valid value.
using ValueRule = std::function<bool(const std::string& strValue)>;

// A table without the parser's own help flag, laid out as the programs' --help is:
// options indented by nIndent, their texts from nColumn; a group listed in
// mapHeading is introduced by that text instead of its name.
void PrepareTable(CLI::App& app, size_t nIndent, size_t nColumn, std::map<std::string, std::string> mapHeading = {});
// --help and --version: whichever comes first on the line ends the parse.
void AddHelpAndVersion(CLI::App& app);
// A value option given at most once, or any number of times when bRepeatable.
CLI::Option* AddValueOption(CLI::App& app, const ValueOption& option, ValueRule fnApply, bool bRepeatable = false);
// A flag without a value, given at most once.
CLI::Option* AddFlag(CLI::App& app, const char* pszFlag, const std::string& strHelp, std::function<void()> fnApply);

// Parses vecArgs with the table. On a usage error strError says what is wrong;
// strFor (e.g. " for send") follows the text that names a stray argument.
ParseOutcome ParseTable(CLI::App& app, const std::vector<std::string>& vecArgs, const std::string& strFor,
                        std::string& strError);
// The text a stray word gets: an unknown option, or an argument no option takes.
std::string StrayArgumentText(const std::string& strWord);
// The table's options (or positionals) as the lines of --help.
std::string OptionLines(const CLI::App& app, const std::string& strGroup);

}  // namespace tools
}  // namespace norva

#endif
