// norva_it_send_ctrl_c PID: presses Ctrl+C on the console of that process, as a
// user at that console would. A process can raise the event only on its own
// console, so this helper leaves the console it was given for that one.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const DWORD nPid = std::strtoul(argv[1], nullptr, 10);
    FreeConsole();
    if (!AttachConsole(nPid)) {
        return 1;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);  // the event reaches this helper too
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 1;
}
