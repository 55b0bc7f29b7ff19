// Why the server could not start, in words for standard error. The transport
// logs its own reason; this names the usual causes without the log.
#ifndef NORVA_HUB_START_FAILURE_H
#define NORVA_HUB_START_FAILURE_H

#include <string>

namespace norva {
namespace hub {

std::string DescribeStartFailure(const std::string& strEndpointAddress);

}  // namespace hub
}  // namespace norva

#endif
