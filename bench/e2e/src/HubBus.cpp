// The hub as a bus: every subscriber is one connection registered for the
// benchmark's type; the publisher sends plain data.
#include "Bus.h"
#include "BenchMessage.h"
#include "norvaProtocol/Wire.h"
#include "ksuIpc/TransportClient.h"

#include <vector>

namespace bench {

namespace {

// Subscribers and the publisher are separate transport clients, whose calls return 0 for success.
// A subscriber joins m_vecSub once it is connected and, if asked, registered; Close ends the
// publisher before walking that list. MakeBus picks among the three systems by name.
constexpr int kConnectTimeoutMs = 5000;

class CHubBus : public IBus {
public:
    bool AddSubscriber(const std::string& strName, bool bSubscribe, MessageFn onMessage) override
    {
        auto pClient = std::make_unique<ksu::CTransportClient>();
        const int nError = pClient->Connect(
            ksu::kIpcEndpointName, strName, kConnectTimeoutMs,
            [onMessage](const std::string& strPayload) { onMessage(strPayload.data(), strPayload.size()); });
        // The short circuit keeps a registration from being sent on a failed connection. On either
        // failure pClient is destroyed on return and never reaches the list.
        if (nError != 0 || (bSubscribe && pClient->SendRegister(ksu::CTransportClient::BuildRegisterRequest(
                                              false, true, {}, {kBenchType}, -1)) != 0)) {
            return false;
        }
        m_vecSub.push_back(std::move(pClient));
        return true;
    }
    // The publisher passes an empty callback, as it registers for nothing.
    bool OpenPublisher() override { return m_pub.Connect(ksu::kIpcEndpointName, "pub", kConnectTimeoutMs, {}) == 0; }
    bool Publish(const std::string& strText) override { return m_pub.SendData(strText) == 0; }
    void Close() override
    {
        m_pub.Close();
        for (auto& pSub : m_vecSub) {
            pSub->Close();
        }
    }

private:
    ksu::CTransportClient m_pub;
    std::vector<std::unique_ptr<ksu::CTransportClient>> m_vecSub;
};

}  // namespace

std::unique_ptr<IBus> MakeHubBus() { return std::make_unique<CHubBus>(); }

// An unknown name gives null, which callers must check before use: RunIdle then returns 2 and
// RunPubSub 1.
std::unique_ptr<IBus> MakeBus(const std::string& strBackend, const std::string& strAddress)
{
    if (strBackend == "hub") {
        return MakeHubBus();
    }
    if (strBackend == "dbus") {
        return MakeDbusBus(strAddress);
    }
    if (strBackend == "zmq") {
        return MakeZmqBus(strAddress);
    }
    return nullptr;
}

}  // namespace bench
