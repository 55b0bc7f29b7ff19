// Helpers for the inbound path's tests: extended-data frames made byte by byte.
#ifndef NORVA_TEST_INBOUND_SUPPORT_H
#define NORVA_TEST_INBOUND_SUPPORT_H

#include "norvaProtocol/Wire.h"

#include <cstdint>
#include <string>

namespace norva {
namespace test {

// A frame with every header field given: version, key/value block length K,
// second length, reserved 0, then the block bytes and the data.
inline std::string DataExFrame(int32_t nVersion, int32_t nBlockLen, int32_t nSecondLen, const std::string& strBlock,
                               const std::string& strData)
{
    std::string strFrame;
    ksu::AppendDataExHeader(strFrame, ksu::DataExHeader{nVersion, nBlockLen, nSecondLen, 0});
    return strFrame + strBlock + strData;
}

// A well-formed frame as a client builds it: version 1, K the block's length,
// second length 16.
inline std::string DataExFrame(const std::string& strBlock, const std::string& strData)
{
    return DataExFrame(1, static_cast<int32_t>(strBlock.size()), 16, strBlock, strData);
}

}  // namespace test
}  // namespace norva

#endif
