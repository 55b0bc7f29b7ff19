// Temporary: replaced when this subsystem lands.
#include "IpcPrivate.h"

bool CIpcPrivate::GetMtInfo(std::map<std::string, std::string>&) { return true; }
