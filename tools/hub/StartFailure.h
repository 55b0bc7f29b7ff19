// Why the server could not start, in words for standard error: the usual
// causes with what to do, else the reason the transport gave (strTransportReason,
// empty when it gave none).
#ifndef NORVA_HUB_START_FAILURE_H
#define NORVA_HUB_START_FAILURE_H

#include <string>

namespace norva {
namespace hub {

std::string DescribeStartFailure(const std::string& strEndpointAddress, const std::string& strTransportReason);

}  // namespace hub
}  // namespace norva

#endif
