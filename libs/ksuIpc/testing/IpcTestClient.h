// A client that tests drive past the protocol. Built for the tests alone, with
// the transport's own objects; nothing of it ships.
#ifndef KSUIPC_IPC_TEST_CLIENT_H
#define KSUIPC_IPC_TEST_CLIENT_H

#include "ksuIpc/IpcClient.h"

#include <cstdint>
#include <string>

namespace ksu {

class CIpcTestClient : public CIpcClient {
public:
    // Connects without sending HELLO; the close callback runs as after Connect.
    int ConnectWithoutHello(const std::string& strEndpointName, CloseCallback onClose = {});
    // Any frame, or any bytes, as they are.
    int SendFrame(uint8_t nType, const std::string& strPayload);
    int SendBytes(const std::string& strBytes);
    // Stops and resumes reading from the stream: a slow reader.
    void PauseReading(bool bPause);
};

}  // namespace ksu

#endif
