// One publish/subscribe system under test: the hub, dbus-daemon or a ZeroMQ
// proxy. Each subscriber has a connection of its own and calls its callback on a
// thread of its own; the publisher is used from one thread.
#ifndef NORVA_BENCH_BUS_H
#define NORVA_BENCH_BUS_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

using MessageFn = std::function<void(const char* pText, size_t nLen)>;

class IBus {
public:
    virtual ~IBus() = default;
    // Connects one more receiver under the name, subscribed to the benchmark's
    // messages when bSubscribe (else only connected); false on failure.
    virtual bool AddSubscriber(const std::string& strName, bool bSubscribe, MessageFn onMessage) = 0;
    virtual bool OpenPublisher() = 0;
    virtual bool Publish(const std::string& strText) = 0;
    // Closes every connection; no callback runs after it returns.
    virtual void Close() = 0;
};

// The reader threads of a bus's receivers and the flag that ends them; each reader
// polls Stopping() at least every 100 ms.
class CReaderThreads {
public:
    ~CReaderThreads() { StopAndJoin(); }

    void Start(std::function<void()> fnRead) { m_vecReader.emplace_back(std::move(fnRead)); }
    bool Stopping() const { return m_bStop; }
    void StopAndJoin()
    {
        m_bStop = true;
        for (std::thread& reader : m_vecReader) {
            reader.join();
        }
        m_vecReader.clear();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_vecReader;
};

// strAddress: the dbus address, or the ZeroMQ proxy's "IN OUT" endpoints; unused
// for the hub (NORVA_IPC_DIR locates it).
std::unique_ptr<IBus> MakeHubBus();
std::unique_ptr<IBus> MakeDbusBus(const std::string& strAddress);
std::unique_ptr<IBus> MakeZmqBus(const std::string& strAddress);
std::unique_ptr<IBus> MakeBus(const std::string& strBackend, const std::string& strAddress);

}  // namespace bench

#endif
