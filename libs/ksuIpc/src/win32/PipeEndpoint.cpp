#include "PipeEndpoint.h"

#include "ksuIpc/IpcClient.h"

namespace ksu {

bool IsPipeName(const std::string& strName) {
    return strName.find_first_of("\\/") == std::string::npos;
}

std::string IpcEndpointAddress(const std::string& strEndpointName) {
    return "\\\\.\\pipe\\" + strEndpointName;
}

}  // namespace ksu
