// Who is at the other end of a connection: read at accept, kept until close.
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace norva {
namespace test {
namespace {

using ksu::CTransportClient;

// Wall-clock milliseconds since the epoch, to compare with nConnectedAtMs; a system clock set back
// during the test would upset that comparison.
uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// A record no call has filled: a refused call must leave it so.
IpcPeerInfo Untouched()
{
    IpcPeerInfo info;
    // The pattern is not zero, so a call that merely cleared the record would show as well as one
    // that filled it.
    std::memset(&info, 0x5a, sizeof(info));
    return info;
}

// Compares by field, since padding bytes need not survive a copy of the struct. szUser is compared
// over its whole array: the pattern puts no terminator in it, so a string compare would run past
// its end.
bool IsUntouched(const IpcPeerInfo& info)
{
    const IpcPeerInfo untouched = Untouched();
    return info.nPid == untouched.nPid && info.nUid == untouched.nUid && info.nGid == untouched.nGid &&
           info.nConnectedAtMs == untouched.nConnectedAtMs && info.nQueuedBytes == untouched.nQueuedBytes &&
           info.nSent == untouched.nSent && info.nRefused == untouched.nRefused &&
           info.nWithheld == untouched.nWithheld &&
           std::memcmp(info.szUser, untouched.szUser, sizeof(info.szUser)) == 0;
}

class ServerPeerInfoTest : public ServerTest {};

TEST_F(ServerPeerInfoTest, TellsWhoIsConnectedAndWhen)
{
    StartServer();
    // Read before the connect and again after it, to bracket the time the server records; the
    // bounds are inclusive because all three may fall in the same millisecond.
    const uint64_t nBefore = NowMs();
    CTransportClient client;
    CClientInbox inbox;
    void* pConnId = ConnectClient(client, "alpha", inbox);
    const uint64_t nAfter = NowMs();
    IpcPeerInfo info = Untouched();
    ASSERT_EQ(IpcServerGetPeerInfo(pConnId, &info), 0);
    // Client and server share this process, so the peer expected is the test itself.
    const IpcPeerInfo own = OwnPeer();
    EXPECT_EQ(info.nPid, own.nPid);
    EXPECT_EQ(info.nUid, own.nUid);
    EXPECT_EQ(info.nGid, own.nGid);
    EXPECT_STREQ(info.szUser, own.szUser);
    EXPECT_GE(info.nConnectedAtMs, nBefore);
    EXPECT_LE(info.nConnectedAtMs, nAfter);
}

TEST_F(ServerPeerInfoTest, RefusesAClosedUnknownOrNullAndLeavesTheRecord)
{
    StartServer();
    CTransportClient client;
    CClientInbox inbox;
    void* pConnId = ConnectClient(client, "alpha", inbox);
    client.Close();
    // The server learns of the close on its own time; the second event, after the connect, shows
    // that it has.
    ASSERT_TRUE(WaitUntil([&] { return Events().Count() == 2; }));
    IpcPeerInfo info = Untouched();
    EXPECT_NE(IpcServerGetPeerInfo(pConnId, &info), 0);
    EXPECT_NE(IpcServerGetPeerInfo(reinterpret_cast<void*>(static_cast<uintptr_t>(-1)), &info), 0);
    // Both refused calls were given the same record, so one check covers them.
    EXPECT_TRUE(IsUntouched(info));
    EXPECT_NE(IpcServerGetPeerInfo(pConnId, nullptr), 0);
}

}  // namespace
}  // namespace test
}  // namespace norva
