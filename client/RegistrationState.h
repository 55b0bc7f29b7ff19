// What a client's registration requests add up to, so that a new connection
// gets the net state in a few requests instead of the whole history.
#ifndef NORVA_CLIENT_REGISTRATION_STATE_H
#define NORVA_CLIENT_REGISTRATION_STATE_H

#include <set>
#include <string>
#include <vector>

namespace norva {

struct RegisterOp {
    bool bBlack = false;
    bool bReg = true;
    std::vector<std::string> vecType;
    std::vector<std::string> vecClient;
    int nQps = -1;  // below 0: the rate stays
};

// Per list, the names registered and the names withdrawn last: a fresh
// connection that registers the first and withdraws the second ends as the
// whole history would have left it, whatever the hub gives a new client.
class CRegistrationState {
public:
    void Apply(const RegisterOp& op);
    // The requests that bring a fresh connection to this state, at most four
    // (the rate rides on the first; alone when no list has names).
    std::vector<std::string> ReplayRequests() const;

private:
    struct Names {
        std::set<std::string> setAdded;
        std::set<std::string> setRemoved;
    };
    struct List {
        Names types;
        Names clients;
    };

    static void ApplyNames(Names& names, const std::vector<std::string>& vecName, bool bReg);

    List m_lists[2];  // white, black
    int m_nQps = -1;
};

}  // namespace norva

#endif
