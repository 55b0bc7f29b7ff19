// Temporary: replaced when this subsystem lands.
#include "IpcPrivate.h"

// Arguments are ignored and nothing is queued; the void return gives the producer no sign of it.
void CIpcPrivate::SendIpcMsg(const std::string&, const std::string&, const std::string&) {}
void CIpcPrivate::SendIpcMsg(const std::string&, const std::string&) {}
bool CIpcPrivate::WriteToClient(const std::string&, const std::string&, const std::string&, const std::string&)
{
    // False, as for an empty argument: nothing was queued.
    return false;
}
bool CIpcPrivate::WriteToClient(const std::string&, const std::string&, const std::string&) { return false; }
// False is also the answer for an empty queue.
bool CIpcPrivate::DispatchMsg() { return false; }
