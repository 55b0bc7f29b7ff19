/*
 * Queues lines for a detached thread that writes them out, so callers need not wait for a slow
 * output. The queue is bounded by bytes; a line beyond the bound is dropped, and a run of drops
 * becomes one notice at its place in the order. Writer and thread share the core, which lets the
 * thread drain the queue after the writer is gone. One mutex guards the queue and counters, and
 * the thread releases it while writing.
 */
#include "platform/KsuUtil.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

namespace ksu {

namespace {

// A line to write, or (nDropped > 0) the place of a run of dropped lines.
struct Entry {
    std::string strLine;
    uint64_t nDropped = 0;
};

// A count of finished entries does not reach this value in practice, so a new writer does not look
// stalled.
constexpr uint64_t kNoStall = UINT64_MAX;

}  // namespace

struct CLineWriter::CCore {
    CCore(std::unique_ptr<ILineOutput> pOut, size_t nMax, DropLine drop)
        : pOutput(std::move(pOut)), nMaxBytes(nMax), dropLine(std::move(drop))
    {}

    void Run();
    // Under the mutex.
    bool Admits(size_t nSize) const { return nHeldBytes == 0 || nHeldBytes + nSize <= nMaxBytes; }
    void CountDrop();

    std::mutex mutex;
    std::condition_variable queued;   // the thread waits for lines or the end
    std::condition_variable written;  // Flush waits for lines done
    std::deque<Entry> dequeEntry;
    size_t nHeldBytes = 0;  // queued and being written
    uint64_t nEntriesQueued = 0;
    uint64_t nEntriesDone = 0;
    uint64_t nStalledAt = kNoStall;  // nEntriesDone when a flush last ran out of time
    uint64_t nDroppedTotal = 0;
    bool bClosing = false;
    bool bThread = false;
    const std::unique_ptr<ILineOutput> pOutput;
    const size_t nMaxBytes;
    const DropLine dropLine;
};

void CLineWriter::CCore::Run()
{
    CThreadUtil::SetThreadName("line_writer");
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        queued.wait(lock, [this] { return bClosing || !dequeEntry.empty(); });
        // Closing ends the loop only when the queue is empty, so lines already accepted are still
        // written.
        if (dequeEntry.empty()) {
            return;
        }
        Entry entry = std::move(dequeEntry.front());
        dequeEntry.pop_front();
        lock.unlock();
        pOutput->WriteLine(entry.nDropped > 0 ? dropLine(entry.nDropped) : entry.strLine);
        lock.lock();
        // Subtracted after the write, so a line in progress still counts against the bound. A drop
        // entry has an empty line and subtracts 0.
        nHeldBytes -= entry.strLine.size();
        ++nEntriesDone;
        written.notify_all();
    }
}

// A run of drops shares one entry, so the entries stay at most one more than the lines.
void CLineWriter::CCore::CountDrop()
{
    ++nDroppedTotal;
    if (!dequeEntry.empty() && dequeEntry.back().nDropped > 0) {
        ++dequeEntry.back().nDropped;
        return;
    }
    dequeEntry.push_back(Entry{std::string(), 1});
    ++nEntriesQueued;
}

CLineWriter::CLineWriter(std::unique_ptr<ILineOutput> pOutput, size_t nMaxBytes, DropLine dropLine)
    : m_pCore(std::make_shared<CCore>(std::move(pOutput), nMaxBytes, std::move(dropLine)))
{
    try {
        std::thread([pCore = m_pCore] { pCore->Run(); }).detach();
        m_pCore->bThread = true;
    } catch (const std::system_error&) {
        // Without a thread, Write outputs each line on the caller's own thread.
        m_pCore->bThread = false;
    }
}

// Does not wait for the thread, which finishes the queue on its own reference to the core.
CLineWriter::~CLineWriter()
{
    std::lock_guard<std::mutex> guard(m_pCore->mutex);
    m_pCore->bClosing = true;
    m_pCore->queued.notify_one();
}

bool CLineWriter::Write(std::string strLine)
{
    CCore& core = *m_pCore;
    std::lock_guard<std::mutex> guard(core.mutex);
    if (!core.bThread) {
        core.pOutput->WriteLine(strLine);
        return true;
    }
    // A line larger than the bound is taken when nothing is held: with a bound of 100, a line of
    // 150 enters an empty queue, and later lines are dropped until it is written.
    if (!core.Admits(strLine.size())) {
        core.CountDrop();
        core.queued.notify_one();
        return false;
    }
    core.nHeldBytes += strLine.size();
    core.dequeEntry.push_back(Entry{std::move(strLine), 0});
    ++core.nEntriesQueued;
    core.queued.notify_one();
    return true;
}

bool CLineWriter::Flush(uint32_t nTimeoutMs)
{
    CCore& core = *m_pCore;
    std::unique_lock<std::mutex> lock(core.mutex);
    // After a timeout, further flushes fail at once until another entry is done, so a stuck output
    // costs one wait rather than one per call.
    if (core.nStalledAt == core.nEntriesDone) {
        return false;
    }
    // Lines queued during the wait do not extend it: with 10 queued and 7 done, it waits for 3
    // more.
    const uint64_t nTarget = core.nEntriesQueued;
    if (core.written.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                              [&core, nTarget] { return core.nEntriesDone >= nTarget; })) {
        return true;
    }
    core.nStalledAt = core.nEntriesDone;
    return false;
}

uint64_t CLineWriter::DroppedTotal() const
{
    std::lock_guard<std::mutex> guard(m_pCore->mutex);
    return m_pCore->nDroppedTotal;
}

}  // namespace ksu
