// An extended-data frame from a connected process, whole. The header alone
// decides codes 1 and 2; an accepted frame carries a type and exactly the bytes
// after its key/value block.
#include "inbound/InboundDecode.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace norva;

namespace {

constexpr size_t kHeaderSize = 16;

void Require(bool bHolds)
{
    if (!bHolds) {
        __builtin_trap();
    }
}

int32_t HeaderField(const std::string& strFrame, size_t nOffset)
{
    uint32_t nValue = 0;
    for (size_t i = 0; i < 4; ++i) {
        nValue |= static_cast<uint32_t>(static_cast<unsigned char>(strFrame[nOffset + i])) << (8 * i);
    }
    return static_cast<int32_t>(nValue);
}

// The code the header alone calls for, or 0 when the block decides.
int HeaderVerdict(const std::string& strFrame)
{
    if (strFrame.size() < kHeaderSize) {
        return PARSE_DATAEX_BAD_LENGTH;
    }
    if (HeaderField(strFrame, 0) > 1) {
        return PARSE_DATAEX_BAD_VERSION;
    }
    const int64_t nBlockLen = HeaderField(strFrame, 4);
    const int64_t nSecondLen = HeaderField(strFrame, 8);
    const int64_t nSize = static_cast<int64_t>(strFrame.size());
    const bool bLengthsFit =
        nBlockLen > 0 && static_cast<int64_t>(kHeaderSize) + nBlockLen <= nSize && nSecondLen > 0 && nSecondLen < nSize;
    return bLengthsFit ? PARSE_DATAEX_OK : PARSE_DATAEX_BAD_LENGTH;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strFrame(reinterpret_cast<const char*>(pData), nSize);
    IpcMsgInfoEx msg;
    const int nResult = ParseDataEx(strFrame, msg);
    const int nVerdict = HeaderVerdict(strFrame);
    if (nVerdict != PARSE_DATAEX_OK) {
        Require(nResult == nVerdict);
        return 0;
    }
    Require(nResult == PARSE_DATAEX_OK || nResult == PARSE_DATAEX_NO_TYPE);
    if (nResult == PARSE_DATAEX_OK) {
        const size_t nDataStart = kHeaderSize + static_cast<size_t>(HeaderField(strFrame, 4));
        Require(!msg.strType.empty() && msg.bDataEx);
        Require(msg.strData == strFrame.substr(nDataStart));
    }
    return 0;
}
