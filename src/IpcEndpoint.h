// The one endpoint of the hub, the same for every start; server and clients share it.
#ifndef NORVA_IPC_ENDPOINT_H
#define NORVA_IPC_ENDPOINT_H

namespace norva {

constexpr const char* kIpcEndpointName = "Norva-<Guid(6F3A2C1E-9B4D-4E7A-8C21-5D0E7B9A3F14)>";

}  // namespace norva

#endif
