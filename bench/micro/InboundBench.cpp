// The decoders of what connected processes send: the extended-data frame, the
// member "type" of plain data, and the registration request.
#include "BenchData.h"
#include "InboundSupport.h"
#include "inbound/InboundDecode.h"
#include "norvaProtocol/SimpleSerialization.h"
#include "platform/KsuIpc.h"
#include "registry/RegisterRequest.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace norva;

namespace {

// Takes the bytes of one iteration; the library divides the total by the measured time to show a
// rate.
void SetBytes(benchmark::State& state, size_t nBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nBytes));
}

// Builds a frame with four header members before the payload. It runs once, ahead of the timed
// loop, so only the decoding is measured.
std::string DataExFrame(const std::string& strData)
{
    CSimpleSerialization block;
    block.AddString("type", "T_MSG_BENCH");
    block.AddInteger("prio", 4, 2);
    block.AddString("obj_id", "object-0001");
    block.AddInteger("ipc_msg", 1, 1);
    return norva::test::DataExFrame(block.Serialization(), strData);
}

void BM_ParseDataEx(benchmark::State& state)
{
    const std::string strFrame = DataExFrame(bench::MakeData(static_cast<size_t>(state.range(0)), bench::DATA_ASCII));
    for (auto _ : state) {
        // A fresh message for each pass keeps one pass from reusing the buffers of the last; its
        // construction and destruction are therefore timed too.
        IpcMsgInfoEx msg;
        benchmark::DoNotOptimize(ParseDataEx(strFrame, msg));
        benchmark::DoNotOptimize(msg.strData.data());
    }
    // Counts the whole frame, header block included, which matters most for the 100-byte payload.
    SetBytes(state, strFrame.size());
}

// The text parses whole whatever member is asked for; "type" comes first here.
void BM_GetJsonString(benchmark::State& state)
{
    // The ASCII data holds no quote or backslash, so it can be pasted between the quotes without
    // escaping.
    const std::string strText = R"({"type":"T_MSG_BENCH","data":")" +
                                bench::MakeData(static_cast<size_t>(state.range(0)), bench::DATA_ASCII) + R"("})";
    const std::string strKey = "type";
    for (auto _ : state) {
        std::string strType = GetJsonString(strText, strKey);
        benchmark::DoNotOptimize(strType.data());
    }
    SetBytes(state, strText.size());
}

std::string RegisterText(int nTypes)
{
    std::string strTypes;
    for (int i = 0; i < nTypes; ++i) {
        // The comma goes before every name but the first, as JSON allows no trailing one: 2 gives
        // "T_MSG_TYPE_0","T_MSG_TYPE_1", and 0 an empty list.
        strTypes += (i == 0 ? "\"" : ",\"") + std::string("T_MSG_TYPE_") + std::to_string(i) + "\"";
    }
    return R"({"is_black":0,"is_reg":1,"client_list":["protocol_ipc_client","scanner"],"type_list":[)" + strTypes +
           R"(],"qps":50})";
}

void BM_ParseRegisterRequest(benchmark::State& state)
{
    const std::string strText = RegisterText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each pass parses into an empty request, so the cost of filling its lists is part of the
        // time.
        RegisterRequest request;
        benchmark::DoNotOptimize(ParseRegisterRequest(strText.data(), strText.size(), request));
    }
    SetBytes(state, strText.size());
}

}  // namespace

BENCHMARK(BM_ParseDataEx)->ArgName("bytes")->Arg(100)->Arg(4096)->Arg(65536);
BENCHMARK(BM_GetJsonString)->ArgName("bytes")->Arg(100)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ParseRegisterRequest)->ArgName("types")->Arg(3)->Arg(100);
