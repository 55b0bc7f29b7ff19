// Who may take which name, send and receive which message types, and ask who is
// connected: the operator's rules by identity. A rule admits principals ("uid N",
// "gid N" on Linux, "SID S-..." on Windows); the server's own user passes every
// rule. A policy is never changed once loaded: a reload makes a new one.
#ifndef KSUIPC_POLICY_H
#define KSUIPC_POLICY_H

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ksu {

// The peer of a connection as the rules see it: its user and groups.
struct PolicyPeer {
    bool bOwnUser = false;                  // the server's own user
    std::vector<std::string> vecPrincipal;  // its user first, then its groups
};

struct PolicyRule {
    std::string strMatch;
    bool bPrefix = false;
    std::unordered_set<std::string> setPrincipal;  // none: only the server's own user
};

// The first rule that matches a value decides.
class CRuleList {
public:
    void Add(PolicyRule rule);
    // The index of the first rule that matches, -1 when none does.
    int FirstMatch(const std::string& strValue) const;
    bool Admits(int nRule, const PolicyPeer& peer) const;
    size_t Size() const { return m_vecRule.size(); }

private:
    std::vector<PolicyRule> m_vecRule;
    std::unordered_map<std::string, int> m_mapExact;  // the first exact rule of each value
    std::vector<int> m_vecPrefix;                     // the prefix rules, in order
};

class CPolicy {
public:
    CRuleList names;
    CRuleList send;
    CRuleList receive;
    bool bDenyUnlistedNames = false;
    std::unordered_set<std::string> setIntrospect;

    bool MayTakeName(const PolicyPeer& peer, const std::string& strName) const;
    bool MaySend(const PolicyPeer& peer, const std::string& strType) const;
    // nRule: receive.FirstMatch of the type.
    bool MayReceive(const PolicyPeer& peer, int nRule) const;
    bool MayIntrospect(const PolicyPeer& peer) const;
};

bool AdmitsAny(const std::unordered_set<std::string>& setPrincipal, const PolicyPeer& peer);

// Reads the file whole and strictly. False with why in strError (which names the
// file) when it is not a policy; nothing is kept of it then.
bool LoadPolicyFile(const std::string& strPath, std::shared_ptr<const CPolicy>& pPolicy, std::string& strError);

}  // namespace ksu

#endif
