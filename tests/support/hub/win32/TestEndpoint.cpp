/*
 * Uses the fixed pipe name, so the scratch directory does not affect the address.
 */
#include "TestEndpoint.h"

#include "norvaProtocol/Wire.h"

namespace norva {
namespace test {

CTestEndpoint::CTestEndpoint(const CScratchDir&) : m_strAddress(std::string("\\\\.\\pipe\\") + ksu::kIpcEndpointName) {}

}  // namespace test
}  // namespace norva
