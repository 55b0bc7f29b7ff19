// The threads that write what connections have queued. Each connection has one
// writer, picked by its id, and a connection's writes never overlap (the
// connection's send state allows one at a time), so its frames keep their order
// while a batch to many connections is written on several threads at once.
//
// A writer sleeps while nothing is due and is woken by the first connection that
// becomes due; those that become due while it writes join its next round without
// a wake of their own, so a batch costs each writer a wake or two, not one per
// connection. A round writes each due connection once, so a busy connection
// leaves room for the others.
#ifndef KSUIPC_WRITER_POOL_H
#define KSUIPC_WRITER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ksu {

class CConnection;

class CWriterPool {
public:
    // The writers for this machine: two, one on a machine of fewer than four CPUs.
    static size_t DefaultSize();

    explicit CWriterPool(size_t nWriters = DefaultSize());
    ~CWriterPool();
    CWriterPool(const CWriterPool&) = delete;
    CWriterPool& operator=(const CWriterPool&) = delete;

    size_t Size() const { return m_vecWriter.size(); }
    // Start and Stop exclude each other; Stop drops what is still due.
    void Start();
    void Stop();
    // Any thread: the connection's WriteQueued runs on its writer soon. Ignored
    // while the pool is stopped.
    void Schedule(uint64_t nId, std::shared_ptr<CConnection> pConnection);

private:
    struct Writer {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<std::shared_ptr<CConnection>> vecDue;
        bool bRunning = false;
        bool bAsleep = false;
        std::thread thread;
    };

    static void Run(Writer& writer);

    std::vector<std::unique_ptr<Writer>> m_vecWriter;
};

}  // namespace ksu

#endif
