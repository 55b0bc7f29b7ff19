/*
 * Collects monitoring reports from registered providers and keeps named exception totals. All
 * state sits in one process-wide object with a separate mutex for providers, exceptions and the
 * collector, so counting an exception does not wait for a slow report. The optional collector
 * thread wakes at each interval, merges the providers' maps and hands the result to the sink.
 */
#include "platform/NorvaMt.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

struct ExceptionEntry {
    uint64_t nTotal = 0;
    CMtIntf::ExceptionFlags flags{false, false};
};

struct MtState {
    // Held while providers are called, so unregistering waits for a running report.
    std::mutex providerMutex;
    // The pointers are not owned: a provider must unregister before it is destroyed. Registering
    // one twice has no further effect.
    std::set<IMtInfo*> setProvider;

    std::mutex exceptionMutex;
    std::map<std::string, ExceptionEntry> mapException;

    std::mutex collectorMutex;
    std::condition_variable collectorWake;
    bool bCollectorStop = false;
    std::thread collector;
};

MtState& State()
{
    static MtState* pState = new MtState;  // lives to the end: providers may unregister at exit
    return *pState;
}

}  // namespace

void CMtIntf::RegMtInfoCallback(IMtInfo* pInfo)
{
    if (pInfo == nullptr) {
        return;
    }
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.providerMutex);
    state.setProvider.insert(pInfo);
}

void CMtIntf::UnRegMtInfoCallback(IMtInfo* pInfo)
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.providerMutex);
    state.setProvider.erase(pInfo);
}

uint64_t CMtIntf::AddExceptonInfo(const std::string& strName, uint64_t nCount, bool bFlag1, bool bFlag2)
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.exceptionMutex);
    ExceptionEntry& entry = state.mapException[strName];
    // Counts add up over calls, while the flags are those of the latest call: counts 2 and 3 under
    // one name return 5.
    entry.nTotal += nCount;
    entry.flags = ExceptionFlags{bFlag1, bFlag2};
    return entry.nTotal;
}

std::map<std::string, std::string> CMtIntf::Collect()
{
    MtState& state = State();
    std::map<std::string, std::string> mapReport;
    std::lock_guard<std::mutex> guard(state.providerMutex);
    for (IMtInfo* pProvider : state.setProvider) {
        std::map<std::string, std::string> mapOne;
        // Runs under providerMutex, which is not recursive, so a provider must not register,
        // unregister or collect from inside this call.
        pProvider->GetMtInfo(mapOne);
        // insert keeps an existing key, so of two providers reporting the same key the one visited
        // first wins. The set is ordered by pointer, not by registration.
        mapReport.insert(mapOne.begin(), mapOne.end());
    }
    return mapReport;
}

bool CMtIntf::StartCollector(uint32_t nIntervalSeconds, ReportSink sink)
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.collectorMutex);
    // Refuses a second collector until the first is stopped, as assigning to a joinable
    // std::thread ends the process.
    if (state.collector.joinable() || nIntervalSeconds == 0 || !sink) {
        return false;
    }
    state.bCollectorStop = false;
    state.collector = std::thread([nIntervalSeconds, sink = std::move(sink)] {
        MtState& st = State();
        std::unique_lock<std::mutex> lock(st.collectorMutex);
        // The wait returns false on a timeout, which means a report is due, and true once stop is
        // set. The first report comes after one full interval.
        while (!st.collectorWake.wait_for(lock, std::chrono::seconds(nIntervalSeconds),
                                          [&st] { return st.bCollectorStop; })) {
            // The sink may be slow, so it runs without collectorMutex, which StopCollector needs
            // to set the flag.
            lock.unlock();
            sink(Collect());
            lock.lock();
        }
    });
    return true;
}

void CMtIntf::StopCollector()
{
    MtState& state = State();
    std::thread collector;
    {
        std::lock_guard<std::mutex> guard(state.collectorMutex);
        state.bCollectorStop = true;
        // Taking the thread out under the lock leaves one caller to join it. The join itself comes
        // after the lock is released, because the collector must take the mutex again to see the
        // flag and end.
        collector.swap(state.collector);
    }
    state.collectorWake.notify_all();
    if (collector.joinable()) {
        collector.join();
    }
}

std::map<std::string, uint64_t> CMtIntf::ExceptionTotals()
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.exceptionMutex);
    std::map<std::string, uint64_t> mapTotals;
    for (const auto& entry : state.mapException) {
        mapTotals.emplace(entry.first, entry.second.nTotal);
    }
    return mapTotals;
}

std::map<std::string, CMtIntf::ExceptionFlags> CMtIntf::ExceptionFlagsByName()
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.exceptionMutex);
    std::map<std::string, ExceptionFlags> mapFlags;
    for (const auto& entry : state.mapException) {
        mapFlags.emplace(entry.first, entry.second.flags);
    }
    return mapFlags;
}

void CMtIntf::ResetExceptions()
{
    MtState& state = State();
    std::lock_guard<std::mutex> guard(state.exceptionMutex);
    // Flags go with the totals; a name counted again starts from 0.
    state.mapException.clear();
}
