// CoreTest for the registry and the outbound path: the transport's callbacks are
// installed, virtual clients live until the core is gone, and helpers reach the
// table and the fake transport's sends.
#ifndef NORVA_TEST_ROUTING_FIXTURE_H
#define NORVA_TEST_ROUTING_FIXTURE_H

#include "CoreFixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norva {
namespace test {

// printf-style text, as the log formats it (%p differs between platforms).
std::string Format(const char* pszFormat, ...) NORVA_PRINTF_FORMAT(1, 2);

class RoutingTest : public CoreTest {
protected:
    void SetUp() override;

    // A virtual client, registered unless bRegister is false; it outlives the core.
    CRecordingClient& AddVirtual(const std::string& strName, bool bRegister = true);
    // The IPC client of a connection, or null.
    CIpcClientPriIntf* IpcClient(uintptr_t nId);
    // The table entry of a client object; the test fails when there is none.
    norva::IpcClientInfo& EntryOf(const CIpcClientPriIntf* pClient);
    // An IPC client that takes every queued message (its automatic lists removed).
    CIpcClientPriIntf* ConnectOpen(uintptr_t nId, const std::string& strName);
    // The bytes sent to one connection, in order.
    std::vector<std::string> SentTo(uintptr_t nId) const;
    // Dispatches until the queue is empty; the number of messages dispatched.
    size_t DispatchAll();

private:
    std::vector<std::unique_ptr<CRecordingClient>> m_vecVirtual;
};

}  // namespace test
}  // namespace norva

#endif
