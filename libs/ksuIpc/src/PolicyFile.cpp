// The policy file: one JSON object, UTF-8, nothing after it, no key twice, no key
// unknown, every value of its type. Any fault and the whole file is refused.
#include "Policy.h"
#include "PolicyPrincipals.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace ksu {

namespace {

constexpr size_t kMaxPolicyBytes = 1024 * 1024;

template <class... Parts>
std::string Concat(const Parts&... parts)
{
    std::string strText;
    ((strText += parts), ...);
    return strText;
}

bool Fail(std::string& strError, const std::string& strWhy)
{
    strError = strWhy;
    return false;
}

bool HasDuplicateKey(const rapidjson::Value& value, std::string& strKey)
{
    if (value.IsArray()) {
        for (const rapidjson::Value& item : value.GetArray()) {
            if (HasDuplicateKey(item, strKey)) {
                return true;
            }
        }
    }
    if (!value.IsObject()) {
        return false;
    }
    std::set<std::string> setKey;
    for (const auto& member : value.GetObject()) {
        strKey.assign(member.name.GetString(), member.name.GetStringLength());
        if (!setKey.insert(strKey).second || HasDuplicateKey(member.value, strKey)) {
            return true;
        }
    }
    return false;
}

bool ReadFileText(const std::string& strPath, std::string& strText, std::string& strError)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        return Fail(strError, "cannot be read (missing or not accessible)");
    }
    std::ostringstream text;
    char buffer[64 * 1024];
    while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
        text.write(buffer, file.gcount());
        if (static_cast<size_t>(text.tellp()) > kMaxPolicyBytes) {
            return Fail(strError, "is larger than 1 MiB");
        }
    }
    if (file.bad()) {
        return Fail(strError, "cannot be read");
    }
    strText = text.str();
    return true;
}

// The members of a rule besides its principals: the match key (pszExact, such as
// "name" or "type") or "prefix"; for introspect (pszExact null) none.
bool ReadRule(const rapidjson::Value& value, const char* pszExact, const std::string& strWhere, PolicyRule& rule,
              std::string& strError)
{
    if (!value.IsObject()) {
        return Fail(strError, strWhere + " is not an object");
    }
    int nMatchKeys = 0;
    for (const auto& member : value.GetObject()) {
        const std::string strKey(member.name.GetString(), member.name.GetStringLength());
        const bool bMatchKey = pszExact != nullptr && (strKey == pszExact || strKey == "prefix");
        if (bMatchKey) {
            if (!member.value.IsString()) {
                return Fail(strError, Concat(strWhere, ": \"", strKey, "\" is not a string"));
            }
            rule.strMatch.assign(member.value.GetString(), member.value.GetStringLength());
            rule.bPrefix = strKey == "prefix";
            ++nMatchKeys;
        } else if (!IsPrincipalKey(strKey)) {
            return Fail(strError, Concat(strWhere, ": unknown key \"", strKey, "\""));
        } else if (!ReadPrincipals(strKey, member.value, rule.setPrincipal, strError)) {
            strError = Concat(strWhere, ": ", strError);
            return false;
        }
    }
    if (pszExact != nullptr && nMatchKeys != 1) {
        return Fail(strError, strWhere + " needs either \"" + pszExact + "\" or \"prefix\"");
    }
    return true;
}

bool ReadRuleList(const rapidjson::Value& value, const char* pszList, const char* pszExact, CRuleList& list,
                  std::string& strError)
{
    if (!value.IsArray()) {
        return Fail(strError, std::string("\"") + pszList + "\" is not an array");
    }
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        PolicyRule rule;
        if (!ReadRule(value[i], pszExact, std::string("\"") + pszList + "\" rule " + std::to_string(i + 1), rule,
                      strError)) {
            return false;
        }
        list.Add(std::move(rule));
    }
    return true;
}

bool ReadUnlisted(const rapidjson::Value& value, CPolicy& policy, std::string& strError)
{
    const std::string strValue = value.IsString() ? value.GetString() : "";
    if (strValue != "allow" && strValue != "deny") {
        return Fail(strError, "\"unlisted_names\" is neither \"allow\" nor \"deny\"");
    }
    policy.bDenyUnlistedNames = strValue == "deny";
    return true;
}

bool ReadIntrospect(const rapidjson::Value& value, CPolicy& policy, std::string& strError)
{
    PolicyRule rule;
    if (!ReadRule(value, nullptr, "\"introspect\"", rule, strError)) {
        return false;
    }
    policy.setIntrospect = std::move(rule.setPrincipal);
    return true;
}

bool ReadPolicy(const rapidjson::Value& root, CPolicy& policy, std::string& strError)
{
    policy.setIntrospect = DefaultIntrospectors();
    for (const auto& member : root.GetObject()) {
        const std::string strKey(member.name.GetString(), member.name.GetStringLength());
        bool bRead = false;
        if (strKey == "names") {
            bRead = ReadRuleList(member.value, "names", "name", policy.names, strError);
        } else if (strKey == "send") {
            bRead = ReadRuleList(member.value, "send", "type", policy.send, strError);
        } else if (strKey == "receive") {
            bRead = ReadRuleList(member.value, "receive", "type", policy.receive, strError);
        } else if (strKey == "unlisted_names") {
            bRead = ReadUnlisted(member.value, policy, strError);
        } else if (strKey == "introspect") {
            bRead = ReadIntrospect(member.value, policy, strError);
        } else {
            strError = "unknown key \"" + strKey + "\"";
        }
        if (!bRead) {
            return false;
        }
    }
    return true;
}

bool ParsePolicy(const std::string& strText, CPolicy& policy, std::string& strError)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(strText.data(), strText.size());
    if (document.HasParseError()) {
        return Fail(strError, std::string("is not one JSON value: ") +
                                  rapidjson::GetParseError_En(document.GetParseError()) + " (at byte " +
                                  std::to_string(document.GetErrorOffset()) + ")");
    }
    if (!document.IsObject()) {
        return Fail(strError, "is not a JSON object");
    }
    std::string strKey;
    if (HasDuplicateKey(document, strKey)) {
        return Fail(strError, "has the key \"" + strKey + "\" twice");
    }
    return ReadPolicy(document, policy, strError);
}

}  // namespace

bool LoadPolicyFile(const std::string& strPath, std::shared_ptr<const CPolicy>& pPolicy, std::string& strError)
{
    std::string strText;
    std::string strWhy;
    auto pNew = std::make_shared<CPolicy>();
    if (!ReadFileText(strPath, strText, strWhy) || !ParsePolicy(strText, *pNew, strWhy)) {
        strError = "policy " + strPath + ": " + strWhy;
        return false;
    }
    pPolicy = std::move(pNew);
    return true;
}

}  // namespace ksu
