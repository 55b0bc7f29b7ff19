// The fixture of the hub's start and end, on every platform: hubs that are
// expected to end by themselves.
#ifndef NORVA_TEST_HUB_LIFECYCLE_FIXTURE_H
#define NORVA_TEST_HUB_LIFECYCLE_FIXTURE_H

#include "HubFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norva {
namespace test {

class HubLifecycleTest : public CHubTest {
protected:
    // A hub on the fixture's endpoint, with a log and standard error of that name.
    std::unique_ptr<CHubProcess> LaunchHub(const std::string& strName)
    {
        HubLaunch launch;
        launch.vecEndpointArgs = m_endpoint.ProgramArgs();
        launch.strLogFile = m_scratch.Sub(strName + ".log");
        launch.strStderrPath = m_scratch.Sub(strName + ".stderr");
        return std::make_unique<CHubProcess>(launch);
    }

    // Runs the program with exactly these arguments: its exit status (-1 when it
    // still ran at the deadline), standard output and standard error.
    int RunAlone(const std::string& strProgram, const std::vector<std::string>& vecArgs,
                 std::vector<std::string>& vecStdout, std::string& strStderr)
    {
        ChildSpec spec;
        spec.vecArgv = {strProgram};
        spec.vecArgv.insert(spec.vecArgv.end(), vecArgs.begin(), vecArgs.end());
        spec.strStderrPath = m_scratch.Sub("alone.stderr");
        CChildProcess program(spec);
        const std::optional<int> nExit = program.WaitExit(kDeadline);
        vecStdout = program.Lines();
        strStderr = ReadWholeFile(spec.strStderrPath);
        return nExit.value_or(-1);
    }
};

}  // namespace test
}  // namespace norva

#endif
