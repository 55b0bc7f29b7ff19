#include "TransportSettings.h"

#include "TransportLog.h"
#include "norvaProtocol/Wire.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ksu {

namespace {

constexpr size_t kDefaultMaxOutgoing = 16 * 1024 * 1024;
constexpr size_t kDefaultMaxOutgoingTotal = 128 * 1024 * 1024;
constexpr size_t kDefaultMaxIncoming = 8 * 1024 * 1024;
constexpr size_t kDefaultMaxIncomingPerUser = 32 * 1024 * 1024;
// The core's raw queue holds 3000 records at a queue ratio of 1, and its worker
// takes one per tick. A connection may have a 32nd of them waiting (about a
// second of the worker's time), a user an 8th, so that one sender never fills
// the queue and another's record waits about a second behind a flood.
constexpr size_t kRawQueueRecords = 3000;
constexpr size_t kDefaultMaxIncomingRecords = kRawQueueRecords / 32;
constexpr size_t kDefaultMaxIncomingRecordsPerUser = kRawQueueRecords / 8;
// Each connection that closes after HELLO queues one notice, and the worker
// routes 100 messages a second; a process reconnects at most 20 times a second,
// and twice the rate may come at once.
constexpr size_t kDefaultMaxConnectRate = 64;
constexpr size_t kDefaultMaxPending = 64;
constexpr size_t kDefaultMaxPerUser = 256;
constexpr size_t kDefaultMaxConnections = 1024;
constexpr size_t kDefaultHelloTimeoutMs = 5000;

}  // namespace

size_t ReadSizeSetting(const char* pszName, size_t nDefault, size_t nMax)
{
    const char* pszValue = std::getenv(pszName);
    if (pszValue == nullptr || *pszValue == '\0') {
        return nDefault;
    }
    // strtoull would pass leading blanks and signs.
    const bool bDigitFirst = *pszValue >= '0' && *pszValue <= '9';
    char* pEnd = nullptr;
    errno = 0;
    const unsigned long long nValue = std::strtoull(pszValue, &pEnd, 10);
    if (!bDigitFirst || errno != 0 || *pEnd != '\0' || nValue == 0 || nValue > nMax) {
        TransportLog("ksuIpc: ignoring %s (not a number from 1 to %zu), using %zu", pszName, nMax, nDefault);
        return nDefault;
    }
    return static_cast<size_t>(nValue);
}

std::vector<std::string> SplitSettingList(const char* pszList)
{
    std::vector<std::string> vecEntry;
    if (pszList == nullptr) {
        return vecEntry;
    }
    const std::string strList(pszList);
    size_t nStart = 0;
    while (nStart <= strList.size()) {
        size_t nEnd = strList.find(',', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strList.size();
        }
        if (nEnd > nStart) {
            vecEntry.push_back(strList.substr(nStart, nEnd - nStart));
        }
        nStart = nEnd + 1;
    }
    return vecEntry;
}

TransportSettings ReadTransportSettings()
{
    TransportSettings settings;
    settings.nMaxPayload = ReadSizeSetting("NORVA_IPC_MAX_FRAME", kDefaultMaxPayload, kLargestPayload);
    settings.nMaxOutgoing = ReadSizeSetting("NORVA_IPC_MAX_OUTGOING", kDefaultMaxOutgoing, SIZE_MAX);
    settings.nMaxOutgoingTotal = ReadSizeSetting("NORVA_IPC_MAX_OUTGOING_TOTAL", kDefaultMaxOutgoingTotal, SIZE_MAX);
    settings.nMaxIncoming = ReadSizeSetting("NORVA_IPC_MAX_INCOMING", kDefaultMaxIncoming, SIZE_MAX);
    settings.nMaxIncomingPerUser =
        ReadSizeSetting("NORVA_IPC_MAX_INCOMING_PER_USER", kDefaultMaxIncomingPerUser, SIZE_MAX);
    settings.nMaxIncomingRecords =
        ReadSizeSetting("NORVA_IPC_MAX_INCOMING_RECORDS", kDefaultMaxIncomingRecords, SIZE_MAX);
    settings.nMaxIncomingRecordsPerUser =
        ReadSizeSetting("NORVA_IPC_MAX_INCOMING_RECORDS_PER_USER", kDefaultMaxIncomingRecordsPerUser, SIZE_MAX);
    settings.nMaxConnectRate = ReadSizeSetting("NORVA_IPC_MAX_CONNECT_RATE", kDefaultMaxConnectRate, SIZE_MAX);
    settings.nMaxPending = ReadSizeSetting("NORVA_IPC_MAX_PENDING", kDefaultMaxPending, SIZE_MAX);
    settings.nMaxPerUser = ReadSizeSetting("NORVA_IPC_MAX_PER_USER", kDefaultMaxPerUser, SIZE_MAX);
    settings.nMaxConnections = ReadSizeSetting("NORVA_IPC_MAX_CONNECTIONS", kDefaultMaxConnections, SIZE_MAX);
    settings.nMaxName = ReadSizeSetting("NORVA_IPC_MAX_NAME", kDefaultMaxName, kLargestPayload);
    settings.nHelloTimeoutMs =
        static_cast<int>(ReadSizeSetting("NORVA_IPC_HELLO_TIMEOUT_MS", kDefaultHelloTimeoutMs, INT_MAX));
    return settings;
}

}  // namespace ksu
