// The table under concurrent change and walks. Meant for TSan (no race) and
// ASan (every library-made client freed once, none leaked).
#include "RoutingFixture.h"

#include <atomic>
#include <map>
#include <thread>

namespace norva {
namespace test {
namespace {

using RegistryConcurrencyTest = RoutingTest;

constexpr int kWriters = 4;
// Must stay even and at most 1000. IdOf leaves 1000 ids to each writer, so more rounds would make
// writers share ids, and the notice count at the end takes exactly half of the rounds as odd.
constexpr int kRounds = 200;
constexpr int kReaderWalks = 3000;
constexpr int kChurnRounds = 500;

// Gives each writer its own range: writer 0 has 1000 to 1199 and writer 3 has 4000 to 4199. The +
// 1 keeps the first id from being 0, which would be a null connection id and be ignored.
uintptr_t IdOf(int nWriter, int nRound)
{
    return 1000 * static_cast<uintptr_t>(nWriter + 1) + static_cast<uintptr_t>(nRound);
}
std::string NameOf(uintptr_t nId) { return "c" + std::to_string(nId); }

TEST_F(RegistryConcurrencyTest, ChangesAndWalksOnManyThreadsKeepEveryEntryOnce)
{
    std::vector<CRecordingClient*> vecHost;
    vecHost.reserve(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        vecHost.push_back(&AddVirtual("host" + std::to_string(w)));
    }
    CRecordingClient& churn = AddVirtual("churn", false);
    const std::string strRequest = R"({"is_black":0,"is_reg":1,"client_list":["x"],"type_list":["T"],"qps":5})";

    // Every third round connects its id twice (a replacement); odd rounds disconnect.
    auto fnWriter = [&](int nWriter) {
        for (int r = 0; r < kRounds; ++r) {
            const uintptr_t nId = IdOf(nWriter, r);
            Transport().Connect(fake::ConnId(nId), NameOf(nId));
            if (r % 3 == 0) {
                Transport().Connect(fake::ConnId(nId), NameOf(nId));
            }
            Transport().Register(fake::ConnId(nId), strRequest);
            // Adds a black type on even rounds and takes one away on odd rounds, so the lists of a
            // live entry change while the dispatcher tests messages against them.
            Core().RegClientMsg(vecHost[nWriter], {"T" + std::to_string(r % 7)}, {}, r % 2 == 0, true);
            if (r % 2 == 1) {
                Transport().Disconnect(fake::ConnId(nId), NameOf(nId));
            }
        }
    };
    auto fnReader = [&] {
        for (int i = 0; i < kReaderWalks; ++i) {
            Core().IsClientEmpty();
            // Writes to "c1000", the client of writer 0's first round, which is connected twice
            // and never disconnected. The write can therefore meet the entry before, during or
            // after its replacement.
            Core().WriteToClient("src", NameOf(IdOf(0, 0)), "bytes");
            const std::vector<IpcClientSnapshot> vecClient = Core().GetClientSnapshot();
            size_t nNamed = 0;
            for (const IpcClientSnapshot& client : vecClient) {
                nNamed += client.strName.empty() ? 0 : 1;
            }
            // A client without a name would mean that the walk saw an entry before it was
            // complete.
            EXPECT_EQ(nNamed, vecClient.size());
        }
    };
    auto fnChurn = [&] {
        for (int i = 0; i < kChurnRounds; ++i) {
            // Adds and removes one object over and over. Each round ends with it removed, so it
            // must be missing from the final count of virtual clients.
            Core().RegVirtualClient(&churn);
            Core().UnRegVirtualClient(&churn);
        }
    };
    std::atomic<bool> bWritersDone{false};
    auto fnDispatcher = [&] {
        while (!bWritersDone) {
            if (!Core().DispatchMsg()) {
                std::this_thread::yield();
            }
        }
    };

    std::vector<std::thread> vecThread;
    vecThread.reserve(kWriters + 2);
    std::thread dispatcher(fnDispatcher);
    for (int w = 0; w < kWriters; ++w) {
        vecThread.emplace_back(fnWriter, w);
    }
    vecThread.emplace_back(fnReader);
    vecThread.emplace_back(fnReader);
    vecThread.emplace_back(fnChurn);
    for (std::thread& thread : vecThread) {
        thread.join();
    }
    // Set only after the writers have been joined, so the dispatcher runs for as long as they add
    // notices. It may stop with messages still queued, and the DispatchAll below takes those;
    // without it the hosts could come up short.
    bWritersDone = true;
    dispatcher.join();
    DispatchAll();

    std::map<uintptr_t, int> mapSeen;
    size_t nVirtual = 0;
    for (const IpcClientSnapshot& client : Core().GetClientSnapshot()) {
        if (client.bVirtual) {
            ++nVirtual;
            continue;
        }
        const uintptr_t nId = static_cast<uintptr_t>(client.nConnId);
        ++mapSeen[nId];
        EXPECT_EQ(client.strName, NameOf(nId));
        // The request follows the second connect, so these values show that it reached the
        // replacing entry and not the one removed.
        EXPECT_EQ(client.nQps, 5);
        EXPECT_EQ(client.setWhiteClient.count("x"), 1u);
    }
    EXPECT_EQ(nVirtual, static_cast<size_t>(kWriters));
    std::map<uintptr_t, int> mapExpected;
    for (int w = 0; w < kWriters; ++w) {
        // Only even rounds leave their client connected: 100 for each writer, 400 in all. The
        // expected count of 1 also fails if a replaced id, such as that of round 6, kept two
        // entries.
        for (int r = 0; r < kRounds; r += 2) {
            mapExpected[IdOf(w, r)] = 1;
        }
    }
    EXPECT_EQ(mapSeen, mapExpected);
    // One notice per disconnect, delivered to every host: their black lists never hold the empty type.
    for (CRecordingClient* pHost : vecHost) {
        // 4 * 200 / 2 = 400 notices. Round 3 connects its id twice but adds only one, since a
        // replaced client leaves without a notice.
        EXPECT_EQ(pHost->vecData.size(), static_cast<size_t>(kWriters * kRounds / 2));
    }
}

}  // namespace
}  // namespace test
}  // namespace norva
