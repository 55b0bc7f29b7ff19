// The server's view of one connection's bytes: frame reader and connection rules.
// The first byte sets the payload cap, the next ones how the rest is cut into
// reads. Checks that callbacks keep their order and that payloads stay in bounds.
#include "ConnectionProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

enum class Phase { Before, Open, Closed };

Phase g_phase = Phase::Before;
size_t g_nMaxPayload = 0;
void* const g_pConnId = reinterpret_cast<void*>(uintptr_t{1});

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

// Reads every byte, so the sanitizers see an out-of-bounds payload.
unsigned Touch(const char* pData, size_t nLen)
{
    unsigned nSum = 0;
    for (size_t i = 0; i < nLen; ++i) {
        nSum += static_cast<unsigned char>(pData[i]);
    }
    return nSum;
}

void OnConnect(void* pConnId, bool bConnected, const char* pszName, int nNameLen)
{
    Require(pConnId == g_pConnId && nNameLen >= 0 && static_cast<size_t>(nNameLen) <= g_nMaxPayload);
    Require(pszName[nNameLen] == '\0');
    Touch(pszName, static_cast<size_t>(nNameLen));
    Require(g_phase == (bConnected ? Phase::Before : Phase::Open));
    g_phase = bConnected ? Phase::Open : Phase::Closed;
}

void OnData(void* pConnId, const char* pData, int nLen)
{
    Require(pConnId == g_pConnId && g_phase == Phase::Open);
    Require(nLen >= 0 && static_cast<size_t>(nLen) <= g_nMaxPayload);
    Touch(pData, static_cast<size_t>(nLen));
}

class CWelcome : public ksu::IProtocolOwner {
public:
    void SendWelcome() override { Require(g_phase == Phase::Open); }
    // Asks for a stop after every third frame, so the fuzzer walks the resumption too.
    bool HandingOver(size_t nLen) override
    {
        Require(g_phase == Phase::Open && nLen <= g_nMaxPayload);
        return ++m_nHandedOver % 3 != 0;
    }
    // PONG (empty) and a REGISTER's one-byte answer, only once HELLO has come.
    void SendReply(uint8_t nType, const char* pPayload, size_t nPayload) override
    {
        Require(g_phase == Phase::Open);
        Require((nType == ksu::IPC_FRAME_PONG && nPayload == 0) ||
                (nType == ksu::IPC_FRAME_REGISTER_ANSWER && nPayload == 1));
        Touch(pPayload, nPayload);
    }
    bool AdmitsName(const std::string&) override { return true; }
    void OnQuery(const char*, size_t nLen) override { Require(g_phase == Phase::Open && nLen <= g_nMaxPayload); }

private:
    size_t m_nHandedOver = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2) {
        return 0;
    }
    g_phase = Phase::Before;
    g_nMaxPayload = 1 + pData[0] % 200;
    const uint8_t nCut = pData[1];
    pData += 2;
    nSize -= 2;
    CWelcome welcome;
    ksu::CConnectionProtocol protocol(ksu::ServerCallbacks{OnConnect, OnData, OnData, OnData}, g_pConnId,
                                      ksu::ProtocolLimits{g_nMaxPayload, g_nMaxPayload}, welcome);
    size_t nOffset = 0;
    size_t nRead = 0;
    ksu::ProtocolError error = ksu::ProtocolError::None;
    while (nOffset < nSize && error == ksu::ProtocolError::None) {
        const size_t nChunk = 1 + (nCut * (nRead + 1) * 31) % 97;
        const size_t nTake = nChunk < nSize - nOffset ? nChunk : nSize - nOffset;
        size_t nUsed = 0;
        error = protocol.Feed(reinterpret_cast<const char*>(pData) + nOffset, nTake, nUsed);
        Require(nUsed <= nTake);
        nOffset += nUsed;
        ++nRead;
    }
    const bool bHadHello = protocol.HasHello();
    protocol.Closed(true);
    Require(g_phase == (bHadHello ? Phase::Closed : Phase::Before));
    return 0;
}
