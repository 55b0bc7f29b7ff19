// The example programs against a real hub: the subscriber receives what both
// publishers, in C++ and in C, send.
#include "HubFixture.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva {
namespace test {
namespace {

// Runs the example programs as child processes against one hub, with ExampleSpec building each
// command line. The subscriber must be registered before a publisher starts, and the first
// publisher must exit before the second begins, because the test compares the subscriber's lines
// in order.
ChildSpec ExampleSpec(const char* pszFile, const std::vector<std::string>& vecArgs)
{
    ChildSpec spec;
    spec.vecArgv = {ProgramPath(pszFile)};
    spec.vecArgv.insert(spec.vecArgv.end(), vecArgs.begin(), vecArgs.end());
    return spec;
}

class CExamplesTest : public CHubTest {};

TEST_F(CExamplesTest, SubscriberReceivesBothPublishers)
{
    StartHub();
    // The 3 matches the lines expected below, two from the first publisher and one from the C
    // publisher, after which the subscriber ends by itself.
    CChildProcess subscriber(ExampleSpec(NORVA_IT_EXAMPLE_SUBSCRIBER_FILE, {"demo", "3"}));
    ASSERT_TRUE(m_pHub->WaitForLog("ipc client:example-subscriber Reg msg_type:demo on WhiteList"));

    CChildProcess publisher(ExampleSpec(NORVA_IT_EXAMPLE_PUBLISHER_FILE, {"demo", "hello"}));
    EXPECT_EQ(publisher.WaitExit(kDeadline), 0);
    CChildProcess cPublisher(ExampleSpec(NORVA_IT_EXAMPLE_C_PUBLISHER_FILE, {"demo", "from C"}));
    EXPECT_EQ(cPublisher.WaitExit(kDeadline), 0);

    EXPECT_EQ(subscriber.WaitExit(kDeadline), 0);
    const std::vector<std::string> vecExpected = {"hello", "hello (extended)", "from C"};
    EXPECT_EQ(subscriber.Lines(), vecExpected);
}

}  // namespace
}  // namespace test
}  // namespace norva
