// What the platforms' policy files say differently: how a rule names principals
// ("users" and "groups" on Linux, "sids" on Windows) and who may ask who is
// connected when the file does not say.
#ifndef KSUIPC_POLICY_PRINCIPALS_H
#define KSUIPC_POLICY_PRINCIPALS_H

#include <rapidjson/document.h>

#include <string>
#include <unordered_set>

namespace ksu {

// Root, or SYSTEM, beside the server's own user.
std::unordered_set<std::string> DefaultIntrospectors();
// Whether a rule's key names principals.
bool IsPrincipalKey(const std::string& strKey);
// The principals of one such key's value; false with why in strError.
bool ReadPrincipals(const std::string& strKey, const rapidjson::Value& value,
                    std::unordered_set<std::string>& setPrincipal, std::string& strError);

}  // namespace ksu

#endif
