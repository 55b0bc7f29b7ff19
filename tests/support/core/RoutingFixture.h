// CoreTest for the registry and the outbound path: the transport's callbacks are
// installed, virtual clients live until the core is gone, and helpers read the
// table and the fake transport's sends.
#ifndef NORVA_TEST_ROUTING_FIXTURE_H
#define NORVA_TEST_ROUTING_FIXTURE_H

#include "CoreFixture.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norva {
namespace test {

// printf-style text, as the log formats it (%p differs between platforms).
std::string Format(const char* pszFormat, ...) NORVA_PRINTF_FORMAT(1, 2);

// The traffic counters of one statistics report (which resets them).
struct SendCounts {
    uint64_t nSent;
    uint64_t nFailed;
    bool operator==(const SendCounts& other) const { return nSent == other.nSent && nFailed == other.nFailed; }
};
void PrintTo(const SendCounts& counts, std::ostream* pOut);

class RoutingTest : public CoreTest {
protected:
    void SetUp() override;

    // A virtual client, registered unless bRegister is false; it outlives the core.
    CRecordingClient& AddVirtual(const std::string& strName, bool bRegister = true);
    // The table's entry of an IPC connection, or of a client name (the first);
    // the test fails when there is none.
    IpcClientSnapshot EntryOf(uintptr_t nId);
    IpcClientSnapshot EntryOf(const std::string& strName);
    // The bytes sent to one connection, in order.
    std::vector<std::string> SentTo(uintptr_t nId) const;
    SendCounts TakeSendCounts();
    // Dispatches until the queue is empty; the number of messages dispatched.
    size_t DispatchAll();

private:
    std::vector<std::unique_ptr<CRecordingClient>> m_vecVirtual;
};

}  // namespace test
}  // namespace norva

#endif
