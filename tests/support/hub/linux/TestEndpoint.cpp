/*
 * Puts the endpoint in a scratch directory and names that directory to this process by environment
 * variable and to a started program by argument.
 */
#include "TestEndpoint.h"

#include "norvaProtocol/Wire.h"

#include <cstdlib>

namespace norva {
namespace test {

// The address is built from m_strRuntimeDir, so the class must declare that member first.
CTestEndpoint::CTestEndpoint(const CScratchDir& scratch)
    : m_strRuntimeDir(scratch.Sub("run")),
      m_strAddress(m_strRuntimeDir + "/" + ksu::kIpcEndpointName), m_vecProgramArgs{"--runtime-dir", m_strRuntimeDir}
{
    setenv("NORVA_IPC_DIR", m_strRuntimeDir.c_str(), 1);
}

}  // namespace test
}  // namespace norva
