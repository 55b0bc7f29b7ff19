// The delivery test, and one DispatchMsg over a table of N IPC clients (the
// transport takes every send and does nothing).
#include "BenchData.h"
#include "IpcPrivate.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace norva;

namespace {

const std::string kType = "bench";
const std::string kSender = "pub";
constexpr size_t kMsgBytes = 100;
constexpr int kRefill = 512;

void* ConnId(uintptr_t nId) { return reinterpret_cast<void*>(nId); }

// A plain-data message as inbound handling queues it: the text is the data and
// the ready-made bytes, unless the envelope is to be built per receiver.
IpcMsgInfoEx BenchMsg(bool bReadyMade)
{
    IpcMsgInfoEx msg;
    msg.strSrcClient = kSender;
    msg.strType = kType;
    msg.strData = bench::MakeData(kMsgBytes, bench::DATA_ASCII);
    if (bReadyMade) {
        msg.strRawData = msg.strData;
    }
    return msg;
}

// The core with nClients connected IPC clients, the first nReceivers of them
// registered for the benchmark's type, through the real connect and registration
// paths.
class CCoreWithClients {
public:
    CCoreWithClients(int nClients, int nReceivers) : m_core(*CSingleton<CIpcPrivate>::NewInstance())
    {
        const std::string strRequest = R"({"is_black":0,"is_reg":1,"client_list":[],"type_list":[")" + kType + R"("]})";
        for (int i = 0; i < nClients; ++i) {
            const std::string strName = "client" + std::to_string(i);
            void* pConnId = ConnId(static_cast<uintptr_t>(i) + 1);
            m_core.ClientConnectNotify(pConnId, true, strName.data(), static_cast<int32_t>(strName.size()));
            if (i < nReceivers) {
                m_core.HandleRegisterRequest(pConnId, strRequest.data(), static_cast<int32_t>(strRequest.size()));
            }
        }
    }
    ~CCoreWithClients() { CSingleton<CIpcPrivate>::RemoveInstance(); }
    CCoreWithClients(const CCoreWithClients&) = delete;
    CCoreWithClients& operator=(const CCoreWithClients&) = delete;

    CIpcPrivate& Core() { return m_core; }

private:
    CIpcPrivate& m_core;
};

void RunDispatch(benchmark::State& state, int nReceivers, bool bReadyMade)
{
    const int nClients = static_cast<int>(state.range(0));
    CCoreWithClients fixture(nClients, nReceivers);
    CIpcPrivate& core = fixture.Core();
    const IpcMsgInfoEx msg = BenchMsg(bReadyMade);
    int nQueued = 0;
    for (auto _ : state) {
        if (nQueued-- == 0) {
            state.PauseTiming();
            for (int i = 0; i < kRefill; ++i) {
                core.PushMsg(msg);
            }
            nQueued = kRefill - 1;
            state.ResumeTiming();
        }
        if (!core.DispatchMsg()) {
            state.SkipWithError("the queue was empty");
            break;
        }
    }
    state.counters["clients"] = nClients;
    state.counters["receivers"] = nReceivers;
    state.counters["per_receiver_ns"] = benchmark::Counter(static_cast<double>(state.iterations()) * nReceivers,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every client takes the message: N items packed (a copy of the ready-made bytes
// each) and N sends.
void BM_DispatchMsg(benchmark::State& state) { RunDispatch(state, static_cast<int>(state.range(0)), true); }

// Every client takes the message and gets the standard envelope, built anew for each.
void BM_DispatchMsgEnvelope(benchmark::State& state) { RunDispatch(state, static_cast<int>(state.range(0)), false); }

// One client of N takes it: the walk and the delivery test dominate.
void BM_DispatchMsgOneReceiver(benchmark::State& state) { RunDispatch(state, 1, true); }

struct DeliveryCase {
    const char* pszName;
    bool bWhiteType;   // the client white-lists the message's type
    bool bOtherTypes;  // the client white-lists other types only
    bool bBlackSender;
};

const DeliveryCase kDeliveryCases[] = {
    {"empty_lists", false, false, false},
    {"white_type_hit", true, false, false},
    {"white_list_miss", false, true, false},
    {"black_sender", true, false, true},
};

void BM_IsDeliverable(benchmark::State& state)
{
    const DeliveryCase& test = kDeliveryCases[state.range(0)];
    CIpcClientPriIntf client;
    client.strClientName = "client0";
    IpcClientInfo info;
    info.pClientIntf = &client;
    if (test.bWhiteType) {
        info.setWhiteMsgType.insert(kType);
    }
    if (test.bOtherTypes) {
        for (int i = 0; i < 8; ++i) {
            info.setWhiteMsgType.insert("T_MSG_OTHER_" + std::to_string(i));
        }
        info.setWhiteClient.insert("protocol_ipc_client");
    }
    if (test.bBlackSender) {
        info.setBlackClient.insert(kSender);
    }
    const IpcMsgInfoEx msg = BenchMsg(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CIpcPrivate::IsDeliverable(info, msg));
    }
    state.SetLabel(test.pszName);
}

}  // namespace

BENCHMARK(BM_IsDeliverable)->DenseRange(0, static_cast<int>(std::size(kDeliveryCases)) - 1);
BENCHMARK(BM_DispatchMsg)->ArgName("clients")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DispatchMsgEnvelope)->ArgName("clients")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DispatchMsgOneReceiver)->ArgName("clients")->Arg(10)->Arg(100)->Arg(1000);
