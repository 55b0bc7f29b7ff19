/*
 * Starts the core with a listen that fails, so its callbacks are installed but no worker runs, and
 * leaves dispatching to the test. After DispatchAll, SentTo picks one connection's blocks from the
 * fake transport, and TakeSendCounts reads both counters from a single report. The fixture owns
 * the virtual clients, and the base TearDown removes the core before they are destroyed.
 */
#include "RoutingFixture.h"

#include <cstdarg>
#include <cstdio>

namespace norva {
namespace test {

std::string Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list argsCopy;
    // The first vsnprintf uses up args, so the second pass needs a copy made beforehand.
    va_copy(argsCopy, args);
    const int nLen = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string strText(nLen > 0 ? static_cast<size_t>(nLen) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own: "abc" has length 3
    // and is written with size 4.
    std::vsnprintf(&strText[0], strText.size() + 1, pszFormat, argsCopy);
    va_end(argsCopy);
    return strText;
}

void RoutingTest::SetUp()
{
    CoreTest::SetUp();
    StartWithoutWorker();
    Log().Clear();  // the start's own lines
}

CRecordingClient& RoutingTest::AddVirtual(const std::string& strName, bool bRegister)
{
    // Each client has its own allocation, so the returned reference stays valid when the vector
    // grows.
    m_vecVirtual.push_back(std::make_unique<CRecordingClient>(strName));
    CRecordingClient& client = *m_vecVirtual.back();
    if (bRegister) {
        EXPECT_TRUE(Core().RegVirtualClient(&client));
    }
    return client;
}

IpcClientSnapshot RoutingTest::EntryOf(uintptr_t nId)
{
    for (IpcClientSnapshot& client : Core().GetClientSnapshot()) {
        if (!client.bVirtual && client.nConnId == nId) {
            return client;
        }
    }
    // ADD_FAILURE does not stop the test, so an empty entry is returned for it to go on with.
    ADD_FAILURE() << "no client for connection " << nId;
    return IpcClientSnapshot();
}

IpcClientSnapshot RoutingTest::EntryOf(const std::string& strName)
{
    std::unique_ptr<IpcClientSnapshot> pClient = FindClient(strName);
    if (pClient == nullptr) {
        ADD_FAILURE() << "no client named " << strName;
        return IpcClientSnapshot();
    }
    return *pClient;
}

std::vector<std::string> RoutingTest::SentTo(uintptr_t nId) const
{
    std::vector<std::string> vecBytes;
    for (const fake::SentBlock& block : fake::CFakeTransport::Instance().Sent()) {
        if (block.pConnId == fake::ConnId(nId)) {
            vecBytes.push_back(block.strBytes);
        }
    }
    return vecBytes;
}

void PrintTo(const SendCounts& counts, std::ostream* pOut)
{
    *pOut << counts.nSent << " sent, " << counts.nFailed << " failed";
}

SendCounts RoutingTest::TakeSendCounts()
{
    const std::map<std::string, std::string> mapInfo = Report();
    const auto fnValue = [&mapInfo](const char* pszKey) {
        const auto it = mapInfo.find(pszKey);
        return it != mapInfo.end() ? std::stoull(it->second) : 0;
    };
    return SendCounts{fnValue("ipc_send_count"), fnValue("ipc_send_fail")};
}

size_t RoutingTest::DispatchAll()
{
    size_t nCount = 0;
    // Messages queued by a receiver during the loop are dispatched and counted too.
    while (Core().DispatchMsg()) {
        ++nCount;
    }
    return nCount;
}

}  // namespace test
}  // namespace norva
