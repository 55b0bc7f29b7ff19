#include "TestEndpoint.h"

#include "IpcEndpoint.h"

namespace norva {
namespace it {

CTestEndpoint::CTestEndpoint(const CScratchDir&) : m_strAddress(std::string("\\\\.\\pipe\\") + kIpcEndpointName) {}

}  // namespace it
}  // namespace norva
