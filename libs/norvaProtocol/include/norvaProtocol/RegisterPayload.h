// The REGISTER frame's payload: one JSON object, {"is_black":B,"is_reg":R,
// "client_list":[...],"type_list":[...]} and "qps" when the client sets one. The
// flags and "qps" are JSON integers; the hub ignores a request whose flags are not.
#ifndef NORVA_PROTOCOL_REGISTER_PAYLOAD_H
#define NORVA_PROTOCOL_REGISTER_PAYLOAD_H

#include <string>
#include <vector>

namespace ksu {

constexpr const char* kRegisterKeyBlack = "is_black";
constexpr const char* kRegisterKeyReg = "is_reg";
constexpr const char* kRegisterKeyClients = "client_list";
constexpr const char* kRegisterKeyTypes = "type_list";
constexpr const char* kRegisterKeyQps = "qps";

// A request as clients write it, compact, in the order above; "qps" only when nQps >= 0.
std::string EncodeRegisterRequest(bool bBlack, bool bReg, const std::vector<std::string>& vecClient,
                                  const std::vector<std::string>& vecType, int nQps);

}  // namespace ksu

#endif
