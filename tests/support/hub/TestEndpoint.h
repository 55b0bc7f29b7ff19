// Where the hub of one test serves, and how the programs and the test's own
// clients find it. POSIX: a socket in the runtime directory "run" of the test's
// scratch directory, so tests run side by side. Windows: the one named pipe
// \\.\pipe\<name>, the same for every hub, so these tests run one at a time.
#ifndef NORVA_TEST_TEST_ENDPOINT_H
#define NORVA_TEST_TEST_ENDPOINT_H

#include "ScratchDir.h"

#include <string>
#include <vector>

namespace norva {
namespace test {

class CTestEndpoint {
public:
    // Points the clients of this process at the endpoint (POSIX: NORVA_IPC_DIR).
    explicit CTestEndpoint(const CScratchDir& scratch);

    // The address a hub serving there reports in its ready line.
    const std::string& Address() const { return m_strAddress; }
    // What the programs are given to serve or connect there (POSIX: --runtime-dir DIR).
    const std::vector<std::string>& ProgramArgs() const { return m_vecProgramArgs; }
    // POSIX: the socket's directory, not yet made; Windows: empty, a pipe has none.
    const std::string& RuntimeDir() const { return m_strRuntimeDir; }

private:
    std::string m_strRuntimeDir;
    std::string m_strAddress;
    std::vector<std::string> m_vecProgramArgs;
};

}  // namespace test
}  // namespace norva

#endif
