// The event-loop example against a real hub: two clients on one poll loop.
#include "HubFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

class CEventLoopExampleTest : public CHubTest {};

TEST_F(CEventLoopExampleTest, OneLoopDrivesTheListenerAndTheTalker)
{
    StartHub();
    ChildSpec spec;
    spec.vecArgv = {NORVA_IT_EXAMPLE_EVENT_LOOP_FILE, "looped", "3"};
    CChildProcess example(spec);
    EXPECT_EQ(example.WaitExit(kDeadline), 0);
    const std::vector<std::string> vecExpected = {"message 1", "message 2", "message 3"};
    EXPECT_EQ(example.Lines(), vecExpected);
}

}  // namespace
}  // namespace test
}  // namespace norva
