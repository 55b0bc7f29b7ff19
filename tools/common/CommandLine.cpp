/*
 * Builds option tables on CLI11 with its own help layout and error texts. The setup functions fill
 * an app, then ParseTable runs it over one list of words and turns whatever is thrown into an
 * outcome and a message. The option callbacks report by throwing, COutcomeRequest for help and
 * version and CUsageError for a bad value, so the app is meant to be parsed through ParseTable.
 * OptionLines draws rows with the app's formatter, so PrepareTable must come first for this
 * layout.
 */
#include "common/CommandLine.h"

#include "common/PlatformFlags.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace norva {
namespace tools {

namespace {

// Thrown by --help and --version, so that neither waits for the rest of the line.
struct COutcomeRequest {
    ParseOutcome outcome;
};

class CHelpFormatter : public CLI::Formatter {
public:
    // CLI11 puts two spaces before the name itself, so an indent of 6 stores 4 here. nIndent must
    // be at least 2, or the unsigned subtraction wraps.
    CHelpFormatter(size_t nIndent, std::map<std::string, std::string> mapHeading)
        : m_strIndent(nIndent - 2, ' '), m_mapHeading(std::move(mapHeading))
    {}

    std::string make_option(const CLI::Option* pOption, bool bPositional) const override
    {
        // The value's name alone: what else the parser could say is in the text.
        const std::string& strValue = pOption->get_option_text();
        std::stringstream out;
        CLI::detail::format_help(out,
                                 m_strIndent + make_option_name(pOption, bPositional) +
                                     (bPositional || strValue.empty() ? "" : " " + strValue),
                                 make_option_desc(pOption), get_column_width());
        return out.str();
    }

    std::string make_help(const CLI::App* pApp, std::string, CLI::AppFormatMode) const override
    {
        std::string strHelp = pApp->get_description();
        for (const std::string& strGroup : pApp->get_groups()) {
            const auto it = m_mapHeading.find(strGroup);
            // A group without an entry in the map is headed by its own name. OptionLines comes
            // back to make_option above for each row.
            strHelp += "\n" + (it == m_mapHeading.end() ? strGroup : it->second) + ":\n" + OptionLines(*pApp, strGroup);
        }
        return pApp->get_footer().empty() ? strHelp : strHelp + "\n" + pApp->get_footer();
    }

private:
    std::string m_strIndent;
    std::map<std::string, std::string> m_mapHeading;
};

void ThrowIfUnavailable(const char* pszFlag)
{
    // An empty reason means the flag can be used.
    const std::string strReason = UnavailableFlagReason(pszFlag);
    if (!strReason.empty()) {
        throw CUsageError(strReason);
    }
}

void ThrowIfRepeated(const char* pszFlag, size_t nTimes)
{
    if (nTimes > 1) {
        throw CUsageError(std::string("option ") + pszFlag + " given more than once");
    }
}

// Values are taken whatever they start with, so a value is missing only at the end of the line.
std::string MissingValueText(const CLI::App& app, const std::vector<std::string>& vecArgs)
{
    // Only the last word is looked up. If it is not an option of this app, the empty result makes
    // ParseTable fall back on the parser's own text.
    const CLI::Option* pOption = vecArgs.empty() ? nullptr : app.get_option_no_throw(vecArgs.back());
    if (pOption == nullptr) {
        return std::string();
    }
    return "option " + vecArgs.back() + " needs a value (" + pOption->get_type_name() + ")";
}

// The end-of-options mark "--" is left among the strays; the word it let through is the stray.
std::string FirstStray(const std::vector<std::string>& vecRemaining)
{
    // For "--" and "x" this gives "x"; if only marks are left, the first is reported. The list
    // must not be empty.
    const auto it = std::find_if(vecRemaining.begin(), vecRemaining.end(),
                                 [](const std::string& strWord) { return strWord != "--"; });
    return it == vecRemaining.end() ? vecRemaining.front() : *it;
}

}  // namespace

void PrepareTable(CLI::App& app, size_t nIndent, size_t nColumn, std::map<std::string, std::string> mapHeading)
{
    // Without arguments this removes CLI11's built-in help flag, which leaves the name --help free
    // for AddHelpAndVersion.
    app.set_help_flag();
    auto pFormatter = std::make_shared<CHelpFormatter>(nIndent, std::move(mapHeading));
    pFormatter->column_width(nColumn);
    app.formatter(pFormatter);
}

void AddHelpAndVersion(CLI::App& app)
{
    // The exception leaves app.parse and becomes the return value of ParseTable.
    app.add_flag_callback(
        "--help", [] { throw COutcomeRequest{ParseOutcome::Help}; }, "show this text and exit");
    app.add_flag_callback(
        "--version", [] { throw COutcomeRequest{ParseOutcome::Version}; }, "print the version and exit");
}

CLI::Option* AddValueOption(CLI::App& app, const ValueOption& option, ValueRule fnApply, bool bRepeatable)
{
    const char* pszFlag = option.pszFlag;
    const char* pszExpected = option.pszExpected;
    // The two pointers are copied, not their text, so the strings must live as long as the app;
    // the ValueOption itself need not.
    const CLI::callback_t fnEach = [pszFlag, pszExpected, bRepeatable,
                                    fnApply = std::move(fnApply)](const CLI::results_t& vecValue) {
        ThrowIfUnavailable(pszFlag);
        ThrowIfRepeated(pszFlag, bRepeatable ? 1 : vecValue.size());
        // Values are applied in the order given, so those before a bad one have already taken
        // effect when it throws.
        for (const std::string& strValue : vecValue) {
            if (!fnApply(strValue)) {
                throw CUsageError("invalid value '" + strValue + "' for " + pszFlag + ": expected " + pszExpected);
            }
        }
        return true;
    };
    // TakeAll hands over every value given, so the callback sees repeats itself and can name the
    // flag: two values for a non-repeatable option make the size 2 and throw.
    return app.add_option(pszFlag, fnEach, option.strHelp)
        ->option_text(option.pszValueName)
        ->type_name(pszExpected)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* AddFlag(CLI::App& app, const char* pszFlag, const std::string& strHelp, std::function<void()> fnApply)
{
    auto fnCount = [pszFlag, fnApply = std::move(fnApply)](int64_t nTimes) {
        ThrowIfRepeated(pszFlag, static_cast<size_t>(nTimes));
        fnApply();
    };
    // Refuses a form such as --flag=3, which would otherwise count as three uses.
    return app.add_flag_function(pszFlag, fnCount, strHelp)->disable_flag_override();
}

ParseOutcome ParseTable(CLI::App& app, const std::vector<std::string>& vecArgs, const std::string& strFor,
                        std::string& strError)
{
    // CLI11 takes words from the back of the vector, so the last must come first.
    std::vector<std::string> vecReversed(vecArgs.rbegin(), vecArgs.rend());
    try {
        app.parse(vecReversed);
        return ParseOutcome::Run;
    } catch (const COutcomeRequest& request) {
        // Not an error, so strError stays as it was.
        return request.outcome;
    } catch (const CUsageError& error) {
        strError = error.what();
    } catch (const CLI::ExtrasError&) {
        // ExtrasError and ArgumentMismatch derive from ParseError, so their handlers must stand
        // before its handler to be reached.
        strError = StrayArgumentText(FirstStray(app.remaining())) + strFor;
    } catch (const CLI::ArgumentMismatch& error) {
        strError = MissingValueText(app, vecArgs);
        strError = strError.empty() ? error.what() : strError;
    } catch (const CLI::ParseError& error) {
        strError = error.what();
    }
    return ParseOutcome::UsageError;
}

std::string StrayArgumentText(const std::string& strWord)
{
    // A lone "-" counts as an ordinary argument, while "-x" is called an unknown option.
    const bool bOption = strWord.size() > 1 && strWord[0] == '-';
    return (bOption ? "unknown option '" : "unexpected argument '") + strWord + "'";
}

std::string OptionLines(const CLI::App& app, const std::string& strGroup)
{
    // make_option belongs to CLI::Formatter, not to the base that get_formatter returns. With
    // another kind of formatter the result is empty.
    const auto* pFormatter = dynamic_cast<const CLI::Formatter*>(app.get_formatter().get());
    std::string strLines;
    for (const CLI::Option* pOption : app.get_options()) {
        if (pFormatter != nullptr && pOption->get_group() == strGroup) {
            strLines += pFormatter->make_option(pOption, pOption->get_positional());
        }
    }
    return strLines;
}

}  // namespace tools
}  // namespace norva
