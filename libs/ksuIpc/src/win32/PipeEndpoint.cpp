#include "PipeEndpoint.h"

#include "ksuIpc/TransportClient.h"

namespace ksu {

bool IsPipeName(const std::string& strName) { return strName.find_first_of("\\/") == std::string::npos; }

std::string IpcEndpointAddress(const std::string& strEndpointName) { return "\\\\.\\pipe\\" + strEndpointName; }

// A pipe's name is the same for every user: one place to look.
std::vector<std::string> ClientEndpointAddresses(const std::string& strEndpointName)
{
    return {IpcEndpointAddress(strEndpointName)};
}

}  // namespace ksu
