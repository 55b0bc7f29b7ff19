#include "StartFailure.h"

#include <windows.h>

namespace norva {
namespace hub {

// Asks without connecting: a probe connection would count as a peer of the other hub.
std::string DescribeStartFailure(const std::string& strEndpointAddress)
{
    if (WaitNamedPipeA(strEndpointAddress.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
        return "another hub is already serving on " + strEndpointAddress;
    }
    return "the transport refused to listen on " + strEndpointAddress + " (its reason is in the log)";
}

}  // namespace hub
}  // namespace norva
