// The decoder of a client's registration request. A pure function of its input,
// so tests, fuzzers and benchmarks call it directly.
#ifndef NORVA_REGISTRY_REGISTER_REQUEST_H
#define NORVA_REGISTRY_REGISTER_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace norva {

// The most one request may hold: distinct entries per list, bytes per entry.
struct RegisterLimits {
    size_t nMaxEntries = SIZE_MAX;
    size_t nMaxEntryBytes = SIZE_MAX;
};

enum class RegisterRefusal {
    kNone,
    kTooManyEntries,
    kEntryTooLong,
    kUserBudget,  // the lists of the client's peer user would pass their byte budget
};

struct RegisterRequest {
    bool bBlack = false;
    bool bReg = false;
    int32_t nQps = -1;  // below 0: the client's limit stays as it is
    std::set<std::string> setClientName;
    std::set<std::string> setMsgType;
    RegisterRefusal eRefusal = RegisterRefusal::kNone;
};

// False when the nLen bytes are not exactly one JSON object with the integers
// "is_black" and "is_reg" and the arrays "client_list" and "type_list"; the
// request is then to be ignored, and its fields mean nothing. Also false, with
// eRefusal set, once a list holds more distinct entries or an entry more bytes
// than the limits allow: the reading stops there, so what a request costs is
// bounded by the limits, not by its size.
bool ParseRegisterRequest(const char* pData, size_t nLen, RegisterRequest& request,
                          const RegisterLimits& limits = RegisterLimits());

}  // namespace norva

#endif
