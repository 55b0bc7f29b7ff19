// norva-ipc-client: talks to a running hub from the command line.
#include "ClientArgs.h"
#include "ClientSession.h"
#include "ksuIpc/TransportClient.h"
#include "norvaProtocol/Wire.h"
#include "common/Environment.h"
#include "common/Version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every place the client looked, as "A (then B)".
std::string PlacesLooked()
{
    const std::vector<std::string> vecAddress = ksu::ClientEndpointAddresses(ksu::kIpcEndpointName);
    // Needs at least one address. Three of them give "A (then B) (then C)".
    std::string strPlaces = vecAddress.front();
    for (size_t i = 1; i < vecAddress.size(); ++i) {
        strPlaces += " (then " + vecAddress[i] + ")";
    }
    return strPlaces;
}

// Exit status 2 marks a bad command line or unusable data; a failed connection or command gives 1.
int UsageError(const std::string& strError)
{
    std::fprintf(stderr, "norva-ipc-client: %s\nTry 'norva-ipc-client --help'.\n", strError.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace norva::client;
    ClientOptions options;
    std::string strError;
    // argv[0], the program's name, is left out.
    switch (ParseClientArgs(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
    case ParseOutcome::Help: std::fputs(ClientUsage().c_str(), stdout); return 0;
    case ParseOutcome::Version: norva::tools::PrintVersion("norva-ipc-client"); return 0;
    case ParseOutcome::UsageError: return UsageError(strError);
    case ParseOutcome::Run: break;
    }
    // Done before connecting, so an unreadable file stops the run before any command has reached
    // the hub.
    if (!LoadCommandData(options, strError)) {
        return UsageError(strError);
    }
    // Must come before Connect, so that the variable is in place for whatever reads it from then
    // on.
    if (!options.strRuntimeDir.empty()) {
        norva::tools::SetEnvVar("NORVA_IPC_DIR", options.strRuntimeDir);
    }
    CClientSession session;
    const int nConnect = session.Connect(options.strName);
    if (nConnect != 0) {
        std::fprintf(stderr, "norva-ipc-client: cannot connect to %s: %s\n", PlacesLooked().c_str(),
                     std::strerror(nConnect));
        return 1;
    }
    // The first failure ends the run: if the second of three commands fails, the third is not
    // tried and the first is not undone.
    for (const ClientCommand& command : options.vecCommand) {
        if (!session.Execute(command)) {
            return 1;
        }
    }
    return 0;
}
