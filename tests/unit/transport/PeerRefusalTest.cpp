// Each refusal of a peer's resources: the counter it adds to, and its line, the
// first time and once per thousand after.
#include "PeerRefusal.h"
#include "TransportLog.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace norva {
namespace test {
namespace {

using ksu::Refusal;

// pszName ends up in the test's name, so it must be unique in the table and hold only letters,
// digits or underscores.
struct RefusalCase {
    const char* pszName;
    Refusal refusal;
    const char* pszCounter;
    const char* pszLine;  // empty: the refusal logs nothing here
};

class PeerRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The counter may have run already in this process: the case counts up to the
// next line that is due, then one more, which is due no line.
TEST_P(PeerRefusalTest, CountsAndLogsOncePerThousand)
{
    const RefusalCase& c = GetParam();
    ksu::RefusalSubject subject;
    // One subject serves every row: the lines about refused connections print the user, two of
    // them with nOpen, and the lines about paused reads print nConnection.
    subject.pszUser = "alice";
    subject.nConnection = 7;
    subject.nOpen = 3;
    const uint64_t nBefore = ExceptionCount(c.pszCounter);
    std::string strLine;
    uint64_t nCalls = 0;
    // The step runs after the due call too, so nCalls includes it. A counter at 0 takes one call;
    // one at 5 takes 996, to reach 1001. The next total that leaves 1 is at most 1000 calls away,
    // hence the bound.
    for (bool bDue = false; !bDue && nCalls < 1000; ++nCalls) {
        // Made anew before each call, so strLine ends up with the text of the last call alone.
        ksu::CLastLogLine lastLine;
        bDue = ksu::CountRefusal(c.refusal, subject);
        strLine = lastLine.Text();
    }
    EXPECT_EQ(ExceptionCount(c.pszCounter), nBefore + nCalls);
    const uint64_t nTotal = nBefore + nCalls;
    // Holds for the rows with an empty pszLine as well: CountRefusal returns true when a line is
    // due by the count, even if that refusal writes none.
    EXPECT_EQ(nTotal % 1000, 1u);
    std::string strExpected = c.pszLine;
    const size_t nAt = strExpected.find("{total}");
    // Rows that log nothing have no placeholder, and replace() at npos would throw. The 7 is the
    // length of "{total}".
    if (nAt != std::string::npos) {
        strExpected.replace(nAt, 7, std::to_string(nTotal));
    }
    EXPECT_EQ(strLine, strExpected);
    ksu::CLastLogLine nextLine;
    // This total leaves 2 when divided by 1000, so no line is due, yet the counter must still go
    // up.
    EXPECT_FALSE(ksu::CountRefusal(c.refusal, subject));
    EXPECT_EQ(nextLine.Text(), "");
    EXPECT_EQ(ExceptionCount(c.pszCounter), nTotal + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerRefusalTest,
    ::testing::Values(
        RefusalCase{"Connections", Refusal::Connections, "ipc_connections_refused",
                    "ksuIpc: refused a connection of alice: 3 connections open, the most NORVA_IPC_MAX_CONNECTIONS "
                    "allows ({total} refused)"},
        RefusalCase{"UserConnections", Refusal::UserConnections, "ipc_user_connections_refused",
                    "ksuIpc: refused a connection of alice: 3 connections of that user open, the most "
                    "NORVA_IPC_MAX_PER_USER allows ({total} refused)"},
        RefusalCase{"ConnectRate", Refusal::ConnectRate, "ipc_user_connect_rate_refused",
                    "ksuIpc: refused a connection of alice: more new connections a second than "
                    "NORVA_IPC_MAX_CONNECT_RATE allows ({total} refused)"},
        RefusalCase{"PendingClosed", Refusal::PendingClosed, "ipc_pending_closed", ""},
        RefusalCase{"ReadPaused", Refusal::ReadPaused, "ipc_read_paused",
                    "ksuIpc: connection 7: not read until the core takes its data: its bytes are over "
                    "NORVA_IPC_MAX_INCOMING or its records at NORVA_IPC_MAX_INCOMING_RECORDS ({total} pauses)"},
        RefusalCase{"ReadPausedUser", Refusal::ReadPausedUser, "ipc_read_paused_user",
                    "ksuIpc: connection 7: not read until the core takes its data: its user's bytes are over "
                    "NORVA_IPC_MAX_INCOMING_PER_USER or its records at NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER "
                    "({total} pauses)"},
        RefusalCase{"Outgoing", Refusal::Outgoing, "ipc_outgoing_refused", ""},
        RefusalCase{"OutgoingTotal", Refusal::OutgoingTotal, "ipc_outgoing_total_refused", ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.pszName); });

}  // namespace
}  // namespace test
}  // namespace norva
