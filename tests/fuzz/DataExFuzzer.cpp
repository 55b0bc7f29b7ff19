// An extended-data payload from a connected process, whole. The header alone
// decides codes 1 and 2; an accepted payload carries a type and exactly the bytes
// after its key/value block, and what was read encodes back to the same fields.
#include "norvaProtocol/DataExFrame.h"
#include "norvaProtocol/Wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ksu;

namespace {

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

// The outcome the header alone calls for, or DATAEX_OK when the block decides.
int HeaderVerdict(const std::string& strFrame)
{
    if (strFrame.size() < kDataExHeaderSize) {
        return DATAEX_BAD_LENGTH;
    }
    const DataExHeader header = ReadDataExHeader(strFrame.data());
    if (header.nVersion > kDataExVersion) {
        return DATAEX_BAD_VERSION;
    }
    const int64_t nSize = static_cast<int64_t>(strFrame.size());
    const bool bLengthsFit = header.nBlockLen > 0 &&
                             static_cast<int64_t>(kDataExHeaderSize) + header.nBlockLen <= nSize &&
                             header.nSecondLen > 0 && header.nSecondLen < nSize;
    return bLengthsFit ? DATAEX_OK : DATAEX_BAD_LENGTH;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strFrame(reinterpret_cast<const char*>(pData), nSize);
    DataExFields fields;
    size_t nDataAt = 0;
    const int nResult = DecodeDataEx(strFrame.data(), strFrame.size(), fields, nDataAt);
    const int nVerdict = HeaderVerdict(strFrame);
    if (nVerdict != DATAEX_OK) {
        Require(nResult == nVerdict);
        return 0;
    }
    Require(nResult == DATAEX_OK || nResult == DATAEX_NO_TYPE);
    if (nResult == DATAEX_OK) {
        const size_t nDataStart = kDataExHeaderSize + static_cast<size_t>(ReadDataExHeader(strFrame.data()).nBlockLen);
        Require(!fields.strType.empty() && nDataAt == nDataStart);
        // What was read writes back to a payload that reads the same.
        const std::string strData = strFrame.substr(nDataAt);
        const std::string strAgain = EncodeDataEx(fields, strData);
        DataExFields again;
        size_t nAgainAt = 0;
        Require(DecodeDataEx(strAgain.data(), strAgain.size(), again, nAgainAt) == DATAEX_OK);
        Require(again.strType == fields.strType && again.nPrio == fields.nPrio && again.strObjId == fields.strObjId &&
                again.bIpcMsg == fields.bIpcMsg && strAgain.substr(nAgainAt) == strData);
    }
    return 0;
}
