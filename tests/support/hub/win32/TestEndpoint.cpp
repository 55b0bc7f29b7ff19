#include "TestEndpoint.h"

#include "IpcEndpoint.h"

namespace norva {
namespace test {

CTestEndpoint::CTestEndpoint(const CScratchDir&) : m_strAddress(std::string("\\\\.\\pipe\\") + kIpcEndpointName) {}

}  // namespace test
}  // namespace norva
