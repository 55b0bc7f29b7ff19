// norva-ipc-hub: the host process of the message hub.
#include "Hub.h"
#include "HubOptions.h"
#include "common/Version.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace norva::hub;
    HubOptions options;
    std::string strError;
    // The range starts at argv + 1 to leave out the program name.
    switch (ParseHubOptions(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
    case ParseOutcome::Help: std::fputs(HubUsage().c_str(), stdout); return 0;
    case ParseOutcome::Version: norva::tools::PrintVersion("norva-ipc-hub"); return 0;
    case ParseOutcome::UsageError:
        std::fprintf(stderr, "norva-ipc-hub: %s\nTry 'norva-ipc-hub --help'.\n", strError.c_str());
        // Differs from the 0 of help and version, so a script can tell a bad command line.
        return 2;
    case ParseOutcome::Run: break;
    }
    // Reached only for Run, as the other outcomes return above.
    CHub hub(options);
    return hub.Run();
}
