// A ZeroMQ XPUB/XSUB proxy as a bus: the publisher's PUB socket connects to the
// proxy's XSUB side, every receiver's SUB socket to its XPUB side, subscribed to
// the prefix the benchmark's messages begin with.
#include "Bus.h"
#include "BenchMessage.h"

#include <zmq.h>

#include <sstream>

namespace bench {

namespace {

// Bounds how long a blocked receive keeps ReadLoop from looking at Stopping again, and so how long
// Close waits for an idle reader.
constexpr int kReadTimeoutMs = 100;

class CZmqBus : public IBus {
public:
    explicit CZmqBus(const std::string& strAddress) : m_pContext(zmq_ctx_new())
    {
        // The address holds two endpoints split by white space, in the order of the proxy's
        // arguments: "IN OUT" gives m_strIn "IN" and m_strOut "OUT".
        std::istringstream in(strAddress);
        in >> m_strIn >> m_strOut;
        // A SUB socket compares leading bytes only, so the type must be the first member, written
        // without spaces, for a message to match.
        m_strPrefix = std::string("{\"type\":\"") + kBenchType + "\"";
    }
    ~CZmqBus() override
    {
        // The sockets must be closed first: zmq_ctx_term blocks until every socket of the context
        // is closed.
        Close();
        zmq_ctx_term(m_pContext);
    }

    // Sockets have no names; the name is not used.
    bool AddSubscriber(const std::string&, bool bSubscribe, MessageFn onMessage) override
    {
        void* pSocket = zmq_socket(m_pContext, ZMQ_SUB);
        const int nTimeout = kReadTimeoutMs;
        // A SUB socket without a subscription receives nothing, so with bSubscribe false the
        // receiver is connected but idle.
        if (pSocket == nullptr || zmq_setsockopt(pSocket, ZMQ_RCVTIMEO, &nTimeout, sizeof(nTimeout)) != 0 ||
            (bSubscribe && zmq_setsockopt(pSocket, ZMQ_SUBSCRIBE, m_strPrefix.data(), m_strPrefix.size()) != 0) ||
            zmq_connect(pSocket, m_strOut.c_str()) != 0) {
            if (pSocket != nullptr) {
                zmq_close(pSocket);
            }
            return false;
        }
        // From here on the socket belongs to the reader, which also closes it in ReadLoop; a
        // ZeroMQ socket must not be used by two threads at once.
        m_readers.Start([this, pSocket, onMessage] { ReadLoop(pSocket, onMessage); });
        return true;
    }
    bool OpenPublisher() override
    {
        m_pPub = zmq_socket(m_pContext, ZMQ_PUB);
        return m_pPub != nullptr && zmq_connect(m_pPub, m_strIn.c_str()) == 0;
    }
    bool Publish(const std::string& strText) override
    {
        // zmq_send returns the byte count, or -1 on failure. Success means the message was queued,
        // not that a subscriber got it.
        return zmq_send(m_pPub, strText.data(), strText.size(), 0) == static_cast<int>(strText.size());
    }
    void Close() override
    {
        m_readers.StopAndJoin();
        if (m_pPub != nullptr) {
            const int nLinger = 0;
            // Without a linger of 0, unsent messages could hold up zmq_ctx_term.
            zmq_setsockopt(m_pPub, ZMQ_LINGER, &nLinger, sizeof(nLinger));
            zmq_close(m_pPub);
            m_pPub = nullptr;
        }
    }

private:
    void ReadLoop(void* pSocket, const MessageFn& onMessage)
    {
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        while (!m_readers.Stopping()) {
            // A timeout returns -1 and only leads back to the loop's test. The message object is
            // reused, so the bytes given to onMessage last no longer than that call.
            if (zmq_msg_recv(&msg, pSocket, 0) >= 0) {
                onMessage(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
            }
        }
        zmq_msg_close(&msg);
        const int nLinger = 0;
        zmq_setsockopt(pSocket, ZMQ_LINGER, &nLinger, sizeof(nLinger));
        zmq_close(pSocket);
    }

    void* m_pContext;
    std::string m_strIn;
    std::string m_strOut;
    std::string m_strPrefix;
    void* m_pPub = nullptr;
    CReaderThreads m_readers;
};

}  // namespace

std::unique_ptr<IBus> MakeZmqBus(const std::string& strAddress) { return std::make_unique<CZmqBus>(strAddress); }

}  // namespace bench
