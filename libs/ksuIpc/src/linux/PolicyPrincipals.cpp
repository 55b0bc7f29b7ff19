// Rules name users ("users": uids or user names) and groups ("groups": gids or
// group names); names are resolved when the file is loaded.
#include "PolicyPrincipals.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace ksu {

namespace {

// The id of a user or group name, through the reentrant lookups.
bool LookUpUser(const std::string& strName, unsigned& nId)
{
    // The strings of this entry lie in the buffer below, so the id is copied out before both go
    // away.
    passwd entry{};
    passwd* pFound = nullptr;
    std::vector<char> buffer(16384);
    // A name that does not exist is no error to the call: it returns 0 and leaves pFound null.
    // Both tests are needed, and a failed lookup ends the same way as an unknown name.
    if (::getpwnam_r(strName.c_str(), &entry, buffer.data(), buffer.size(), &pFound) != 0 || pFound == nullptr) {
        return false;
    }
    nId = pFound->pw_uid;
    return true;
}

bool LookUpGroup(const std::string& strName, unsigned& nId)
{
    group entry{};
    group* pFound = nullptr;
    // A group entry carries the names of its members, so it gets more room than a user. An entry
    // that does not fit makes the call fail, and the group then counts as unknown.
    std::vector<char> buffer(65536);
    if (::getgrnam_r(strName.c_str(), &entry, buffer.data(), buffer.size(), &pFound) != 0 || pFound == nullptr) {
        return false;
    }
    nId = pFound->gr_gid;
    return true;
}

// A number is taken as the id without asking whether such a user or group exists. A string is
// looked up as a name even when it consists of digits. A negative or fractional number, or one
// beyond 32 bits, fails both type tests and is an error.
bool ReadOne(const rapidjson::Value& item, bool bUser, unsigned& nId, std::string& strError)
{
    const char* pszWhat = bUser ? "user" : "group";
    if (item.IsUint()) {
        nId = item.GetUint();
        return true;
    }
    if (!item.IsString()) {
        strError = std::string("a ") + pszWhat + " is neither an id nor a name";
        return false;
    }
    const std::string strName(item.GetString(), item.GetStringLength());
    if (!(bUser ? LookUpUser(strName, nId) : LookUpGroup(strName, nId))) {
        strError = std::string("unknown ") + pszWhat + " \"" + strName + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::unordered_set<std::string> DefaultIntrospectors() { return {"uid 0"}; }

bool IsPrincipalKey(const std::string& strKey) { return strKey == "users" || strKey == "groups"; }

// Adds to the set without clearing it, so the users and groups of one rule can share it. After a
// failure the entries read before the bad one remain in the set.
bool ReadPrincipals(const std::string& strKey, const rapidjson::Value& value,
                    std::unordered_set<std::string>& setPrincipal, std::string& strError)
{
    // Any key but "users" is read as groups; IsPrincipalKey tells which keys belong here.
    const bool bUser = strKey == "users";
    if (!value.IsArray()) {
        strError = "\"" + strKey + "\" is not an array";
        return false;
    }
    for (const rapidjson::Value& item : value.GetArray()) {
        unsigned nId = 0;
        if (!ReadOne(item, bUser, nId, strError)) {
            return false;
        }
        // The prefix keeps user 1000 and group 1000 apart in one set. Names end as numbers, so
        // "root" and 0 both give "uid 0" and are stored once.
        setPrincipal.insert((bUser ? "uid " : "gid ") + std::to_string(nId));
    }
    return true;
}

}  // namespace ksu
