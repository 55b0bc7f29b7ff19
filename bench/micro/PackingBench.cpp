// The two JSON wire forms beside a plain copy of the same bytes, in MB/s of input.
#include "BenchData.h"
#include "outbound/JsonEnvelope.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace norva;

namespace {

const std::string kType = "T_MSG_BENCH";

// The first argument is the size and the second the DataKind, the order in which Sizes registers
// them.
void SetUp(benchmark::State& state, std::string& strData)
{
    strData = bench::MakeData(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    state.SetLabel(bench::KindName(static_cast<int>(state.range(1))));
}

// Counts input bytes even where the output is longer, so the rates of all four benchmarks compare
// directly.
void Finish(benchmark::State& state, size_t nBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    std::string strData;
    SetUp(state, strData);
    // Allocated once, outside the loop, so this baseline times the copying alone; BM_StringCopy
    // pays for its allocation on each pass.
    std::vector<char> vecOut(strData.size());
    for (auto _ : state) {
        std::memcpy(vecOut.data(), strData.data(), strData.size());
        benchmark::DoNotOptimize(vecOut.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    Finish(state, strData.size());
}

// A fresh std::string copy: what packing ready-made bytes costs per receiver.
void BM_StringCopy(benchmark::State& state)
{
    std::string strData;
    SetUp(state, strData);
    for (auto _ : state) {
        std::string strCopy(strData);
        benchmark::DoNotOptimize(strCopy.data());
    }
    Finish(state, strData.size());
}

void BM_BuildJsonMsg(benchmark::State& state)
{
    std::string strData;
    SetUp(state, strData);
    for (auto _ : state) {
        // The result is a new string each time, so its allocation and release are timed along with
        // the escaping.
        std::string strOut = BuildJsonMsg(kType, strData);
        benchmark::DoNotOptimize(strOut.data());
    }
    Finish(state, strData.size());
}

void BM_BuildNestedJsonMsg(benchmark::State& state)
{
    std::string strData;
    SetUp(state, strData);
    for (auto _ : state) {
        std::string strOut = BuildNestedJsonMsg(kType, strData);
        benchmark::DoNotOptimize(strOut.data());
    }
    Finish(state, strData.size());
}

// Registers six runs for each benchmark, three sizes by two kinds, from {100, 0} to {65536, 1}. In
// the escaped kind each cycle of 4 input bytes takes 2 + 2 + 2 + 6 = 12 bytes once escaped.
void Sizes(benchmark::internal::Benchmark* pBench)
{
    pBench->ArgNames({"bytes", "escaped"});
    for (int nKind : {bench::DATA_ASCII, bench::DATA_ESCAPED}) {
        for (int nSize : {100, 4096, 65536}) {
            pBench->Args({nSize, nKind});
        }
    }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_StringCopy)->Apply(Sizes);
BENCHMARK(BM_BuildJsonMsg)->Apply(Sizes);
BENCHMARK(BM_BuildNestedJsonMsg)->Apply(Sizes);
