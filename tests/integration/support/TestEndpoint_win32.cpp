/*
 * Gives tests the hub's fixed pipe name; the scratch directory is ignored.
 */
#include "TestEndpoint.h"

#include "ksuIpc/Wire.h"

namespace norva {
namespace it {

CTestEndpoint::CTestEndpoint(const CScratchDir&) : m_strAddress(std::string("\\\\.\\pipe\\") + ksu::kIpcEndpointName) {}

}  // namespace it
}  // namespace norva
