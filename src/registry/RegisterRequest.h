// The decoder of a client's registration request. A pure function of its input,
// so tests, fuzzers and benchmarks call it directly.
#ifndef NORVA_REGISTRY_REGISTER_REQUEST_H
#define NORVA_REGISTRY_REGISTER_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct RegisterRequest {
    bool bBlack = false;
    bool bReg = false;
    int32_t nQps = -1;  // below 0: the client's limit stays as it is
    std::set<std::string> setClientName;
    std::set<std::string> setMsgType;
};

// False when the nLen bytes are not exactly one JSON object with the integers
// "is_black" and "is_reg" and the arrays "client_list" and "type_list"; the
// request is then to be ignored, and its fields mean nothing.
bool ParseRegisterRequest(const char* pData, size_t nLen, RegisterRequest& request);

#endif
