#include "StartFailure.h"

#include <windows.h>

namespace norva {
namespace hub {

// Asks without connecting: a probe connection would count as a peer of the other hub.
std::string DescribeStartFailure(const std::string& strEndpointAddress, const std::string& strTransportReason)
{
    if (WaitNamedPipeA(strEndpointAddress.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
        return "another hub is already serving on " + strEndpointAddress;
    }
    return "the transport refused to listen on " + strEndpointAddress +
           (strTransportReason.empty() ? std::string(" (its reason is in the log)") : ": " + strTransportReason);
}

}  // namespace hub
}  // namespace norva
