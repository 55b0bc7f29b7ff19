// Rules name accounts and groups alike by SID ("sids"); a peer passes by the
// user of its token or by one of the token's groups.
#include "PolicyPrincipals.h"

#include "Sid.h"

namespace ksu {

std::unordered_set<std::string> DefaultIntrospectors() { return {std::string("SID ") + kSystemSid}; }

bool IsPrincipalKey(const std::string& strKey) { return strKey == "sids"; }

bool ReadPrincipals(const std::string& strKey, const rapidjson::Value& value,
                    std::unordered_set<std::string>& setPrincipal, std::string& strError)
{
    if (!value.IsArray()) {
        strError = "\"" + strKey + "\" is not an array";
        return false;
    }
    for (const rapidjson::Value& item : value.GetArray()) {
        const std::string strSid = item.IsString() ? CanonicalSid(item.GetString()) : std::string();
        if (strSid.empty()) {
            strError = "a SID is not a SID text";
            return false;
        }
        setPrincipal.insert("SID " + strSid);
    }
    return true;
}

}  // namespace ksu
