/*
 * Spreads connections over writer threads, each with its own lock and queue. Schedule appends to
 * one writer's queue; that writer's Run swaps the whole queue out and calls WriteQueued with the
 * lock released, so scheduling does not wait for a write. Stop waits for the rounds under way to
 * finish.
 */
#include "WriterPool.h"

#include "Connection.h"

#include <algorithm>

namespace ksu {

namespace {

// Four writers reached the last of 1000 receivers hardly sooner than two, at
// about a tenth more CPU per delivery.
constexpr size_t kMaxWriters = 2;

}  // namespace

size_t CWriterPool::DefaultSize()
{
    // The count may be 0 when unknown, and 0 or 1 halves to 0, so the lower bound gives one
    // writer; 8 CPUs give 4, cut to 2.
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxWriters);
}

CWriterPool::CWriterPool(size_t nWriters)
{
    m_vecWriter.resize(std::max<size_t>(nWriters, 1));
    for (std::unique_ptr<Writer>& pWriter : m_vecWriter) {
        pWriter = std::make_unique<Writer>();
    }
}

CWriterPool::~CWriterPool() { Stop(); }

void CWriterPool::Start()
{
    for (const std::unique_ptr<Writer>& pWriter : m_vecWriter) {
        {
            std::lock_guard<std::mutex> lock(pWriter->mutex);
            // Set before the thread exists, or Run could find it false and return at once.
            pWriter->bRunning = true;
        }
        pWriter->thread = std::thread(Run, std::ref(*pWriter));
    }
}

void CWriterPool::Stop()
{
    for (const std::unique_ptr<Writer>& pWriter : m_vecWriter) {
        // Outlives the lock's block, so the dropped references go after the join, with no lock
        // held.
        std::vector<std::shared_ptr<CConnection>> vecDropped;
        {
            std::lock_guard<std::mutex> lock(pWriter->mutex);
            pWriter->bRunning = false;
            vecDropped.swap(pWriter->vecDue);
        }
        pWriter->wake.notify_one();
        if (pWriter->thread.joinable()) {
            pWriter->thread.join();
        }
    }
}

void CWriterPool::Schedule(uint64_t nId, std::shared_ptr<CConnection> pConnection)
{
    // The pool's size is fixed, so an id keeps its writer: of two, id 7 gets index 1.
    Writer& writer = *m_vecWriter[nId % m_vecWriter.size()];
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        if (!writer.bRunning) {
            return;
        }
        writer.vecDue.push_back(std::move(pConnection));
        bWake = writer.bAsleep;
        // Cleared by the waker, so that further calls before the writer runs do not notify again.
        writer.bAsleep = false;
    }
    if (bWake) {
        writer.wake.notify_one();
    }
}

// The round's references go with no lock held: the last one may close a connection.
void CWriterPool::Run(Writer& writer)
{
    std::vector<std::shared_ptr<CConnection>> vecRound;
    std::unique_lock<std::mutex> lock(writer.mutex);
    while (writer.bRunning) {
        if (writer.vecDue.empty()) {
            writer.bAsleep = true;
            writer.wake.wait(lock, [&writer] { return !writer.bRunning || !writer.vecDue.empty(); });
            writer.bAsleep = false;
            continue;
        }
        vecRound.swap(writer.vecDue);
        lock.unlock();
        for (const std::shared_ptr<CConnection>& pConnection : vecRound) {
            pConnection->WriteQueued();
        }
        vecRound.clear();
        lock.lock();
    }
}

}  // namespace ksu
