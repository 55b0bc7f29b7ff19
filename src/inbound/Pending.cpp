// Temporary: replaced when this subsystem lands.
#include "IpcPrivate.h"

bool CIpcPrivate::PopRawMsg() { return false; }
void OnIpcData(void*, const char*, int) {}
void OnIpcDataEx(void*, const char*, int) {}
