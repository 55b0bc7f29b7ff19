/*
 * Covers a virtual client whose receiver throws, where the outcome depends on who made the call.
 * During dispatch the exception is caught, counted and sometimes logged, and delivery goes on to
 * the remaining receivers. In a direct write it passes through to the caller, ends the delivery
 * and is not counted. The tests plant the fault through fnOnReceive and then read the total, the
 * log lines and what the other receivers got.
 */
#include "LogLines.h"
#include "RoutingFixture.h"

#include <stdexcept>

namespace norva {
namespace test {
namespace {

class OutboundReceiverFaultTest : public RoutingTest {
protected:
    // The tests compare this with absolute numbers, so the total has to be zero when each of them
    // starts.
    static uint64_t Faults() { return CMtIntf::ExceptionTotals()["virtual_client_exception"]; }

    std::vector<std::string> FaultLines()
    {
        std::vector<std::string> vecText;
        for (const ksu::LogRecord& record : Log().AtLine(norva::kLineVirtualClientThrew)) {
            EXPECT_EQ(record.nLevel, ksu::KSU_LOG_ERROR);
            vecText.push_back(record.strText);
        }
        return vecText;
    }
};

TEST_F(OutboundReceiverFaultTest, OnTheWorkerAThrowingReceiverIsCountedAndTheNextReceiversStillGetTheMessage)
{
    CRecordingClient& throwsStd = AddVirtual("std");
    // One receiver throws a standard exception, whose text reaches the log, and the other throws
    // an int, which only a catch for every type can stop.
    throwsStd.fnOnReceive = [] { throw std::runtime_error("bad input"); };
    CRecordingClient& throwsInt = AddVirtual("int");
    throwsInt.fnOnReceive = [] { throw 7; };
    CRecordingClient& after = AddVirtual("after");
    AddConnectedClient(1, "ipc");

    Core().SendIpcMsg("src", "T", "d");
    EXPECT_TRUE(Core().DispatchMsg());
    EXPECT_EQ(after.vecMsg.size(), 1u);
    EXPECT_EQ(SentTo(1), std::vector<std::string>{R"({"type":"T","data":"d"})"});
    EXPECT_EQ(Faults(), 2u);
    // Two faults give one line, since the second, at total 2, is not due for logging.
    EXPECT_EQ(FaultLines(), (std::vector<std::string>{
                                "virtual client std threw from its receiver: bad input (total 1)",
                            }));

    // IpcRecvData takes the same path: a departed client's notice.
    DisconnectIpc(1, "ipc");
    DispatchAll();
    // The entry exists although this receiver threw, because the recording client stores what it
    // gets before it runs the hook.
    EXPECT_EQ(throwsInt.vecData.size(), 1u);
    ASSERT_EQ(after.vecData.size(), 1u);
    EXPECT_EQ(after.vecData[0].strBytes, "ipc");
    EXPECT_EQ(Faults(), 4u);
}

// A line is due at totals 1, 1001 and so on, so the 1001 faults here give two lines and those from
// 2 to 1000 are silent.
TEST_F(OutboundReceiverFaultTest, OneLinePerThousandFaultsKeyedToTheTotal)
{
    CRecordingClient& thrower = AddVirtual("thrower");
    thrower.fnOnReceive = [] { throw 1; };
    for (int i = 0; i < 1001; ++i) {
        Core().SendIpcMsg("src", "T", "d");
        Core().DispatchMsg();
    }
    EXPECT_EQ(Faults(), 1001u);
    EXPECT_EQ(FaultLines(),
              (std::vector<std::string>{
                  "virtual client thrower threw from its receiver: an exception of unknown type (total 1)",
                  "virtual client thrower threw from its receiver: an exception of unknown type (total 1001)",
              }));
}

// On a host thread the host's own call is there to take it, as with any C++ call.
TEST_F(OutboundReceiverFaultTest, ADirectWriteHandsTheExceptionToItsCallerAndSendsNothing)
{
    CRecordingClient& thrower = AddVirtual("t");
    thrower.fnOnReceive = [] { throw std::runtime_error("host fault"); };
    CRecordingClient& second = AddVirtual("t");
    AddConnectedClient(1, "t");

    // The first client throws before the second is called and before the bytes for connection 1
    // are sent, so neither gets anything.
    EXPECT_THROW(Core().WriteToClient("src", "t", "bytes"), std::runtime_error);
    EXPECT_TRUE(second.vecMsg.empty());
    EXPECT_TRUE(Transport().Sent().empty());
    EXPECT_EQ(Faults(), 0u);

    // With the hook removed the same write reaches everyone, so the exception left nothing behind
    // that blocks later calls.
    thrower.fnOnReceive = nullptr;
    EXPECT_TRUE(Core().WriteToClient("src", "t", "bytes"));
    EXPECT_EQ(second.vecMsg.size(), 1u);
    EXPECT_EQ(SentTo(1), std::vector<std::string>{"bytes"});
}

}  // namespace
}  // namespace test
}  // namespace norva
