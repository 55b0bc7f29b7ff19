// A registration request from a connected process. The bytes come in a buffer of
// exactly their length, so a read past it is reported. An accepted request holds
// list items without NUL bytes, is the same with trailing white space, and is
// refused once anything else follows the text. One that does not begin with a
// byte-order mark is the same after one, and refused after a partial or a
// doubled one.
#include "JsonTextStart.h"
#include "registry/RegisterRequest.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace norva;

namespace {

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

bool HasNoNul(const std::set<std::string>& setItems)
{
    for (const std::string& strItem : setItems) {
        if (strItem.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

bool SameRequest(const RegisterRequest& first, const RegisterRequest& second)
{
    return first.bBlack == second.bBlack && first.bReg == second.bReg && first.nQps == second.nQps &&
           first.setClientName == second.setClientName && first.setMsgType == second.setMsgType;
}

bool Parse(const std::string& strText, RegisterRequest& request)
{
    return ParseRegisterRequest(strText.data(), strText.size(), request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    RegisterRequest request;
    if (!ParseRegisterRequest(reinterpret_cast<const char*>(pData), nSize, request)) {
        return 0;
    }
    Require(HasNoNul(request.setClientName) && HasNoNul(request.setMsgType));
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    RegisterRequest padded;
    Require(Parse(strText + " \t\r\n", padded) && SameRequest(request, padded));
    RegisterRequest trailed;
    Require(!Parse(strText + std::string(1, '\0') + strText, trailed));
    Require(!Parse(strText + "0", trailed));
    if (JsonTextStart(strText.data(), strText.size()) == 0) {
        const std::string strMark = "\xEF\xBB\xBF";
        RegisterRequest marked;
        Require(Parse(strMark + strText, marked) && SameRequest(request, marked));
        Require(!Parse(strMark + strMark + strText, trailed));
        Require(!Parse(strMark.substr(0, 1) + strText, trailed));
    }
    return 0;
}
