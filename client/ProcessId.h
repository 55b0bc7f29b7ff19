// The calling process, to tell a fork's child from the process that made a client.
#ifndef NORVA_CLIENT_PROCESS_ID_H
#define NORVA_CLIENT_PROCESS_ID_H

#include <cstdint>

namespace norva {

uint64_t CurrentProcessId();

}  // namespace norva

#endif
