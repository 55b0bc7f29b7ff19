// A small client against the installed client library, with no hub to talk to:
// the connect says so and a send is refused at once.
#include <norvaIpc/IpcClient.h>

#include <cerrno>
#include <cstdio>

int main()
{
    norva::CHubClient client("consumer-client", [](const std::string&) {});
    const int nConnect = client.Connect(1000);
    if (nConnect != ENOENT && nConnect != ECONNREFUSED) {
        std::fprintf(stderr, "connect without a hub gave %d\n", nConnect);
        return 1;
    }
    if (client.Send("t", "x") != ENOTCONN) {
        std::fprintf(stderr, "a send while not connected was not refused\n");
        return 1;
    }
    return 0;
}
