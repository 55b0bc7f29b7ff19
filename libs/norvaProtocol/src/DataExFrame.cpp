/*
 * Builds and parses the extended-data payload. EncodeDataEx serializes the key/value block first,
 * because the header carries the block's size, and then joins header, block and data. DecodeDataEx
 * checks the header against the payload before it hands the block to CSimpleSerialization, copies
 * the known fields out, and returns the data as an offset without copying it.
 */
#include "norvaProtocol/DataExFrame.h"

#include "norvaProtocol/SimpleSerialization.h"
#include "norvaProtocol/Wire.h"

namespace ksu {

namespace {

// The lengths are compared in 64 bits, so 16 + K cannot overflow.
bool IsHeaderValid(const DataExHeader& header, size_t nPayload)
{
    // Each sign is tested first, since a negative length would become a huge unsigned number. A
    // block of 20 needs a payload of at least 36 bytes; exactly 36 passes and means empty data.
    return header.nBlockLen > 0 && kDataExHeaderSize + static_cast<uint64_t>(header.nBlockLen) <= nPayload &&
           header.nSecondLen > 0 && static_cast<uint64_t>(header.nSecondLen) < nPayload;
}

// "ipc_msg" is a one-byte boolean on the wire. Any nonzero byte means true: the
// byte is never copied into a bool, where a value other than 0 or 1 is undefined.
void ReadIpcMsgFlag(const CSimpleSerialization& block, DataExFields& fields)
{
    uint8_t nFlag = 0;
    if (block.GetMemberForInteger(kDataExKeyIpcMsg, kDataExIpcMsgWidth, &nFlag)) {
        fields.bIpcMsg = nFlag != 0;
    }
}

}  // namespace

std::string EncodeDataEx(const DataExFields& fields, const std::string& strData)
{
    CSimpleSerialization block;
    block.AddString(kDataExKeyType, fields.strType);
    // Written even when 0, so the receiver's default never replaces the sender's value.
    block.AddInteger(kDataExKeyPrio, kDataExPrioWidth, fields.nPrio);
    if (!fields.strObjId.empty()) {
        block.AddString(kDataExKeyObjId, fields.strObjId);
    }
    if (fields.bIpcMsg) {
        block.AddInteger(kDataExKeyIpcMsg, kDataExIpcMsgWidth, 1);
    }
    const std::string strBlock = block.Serialization();
    std::string strPayload;
    strPayload.reserve(kDataExHeaderSize + strBlock.size() + strData.size());
    AppendDataExHeader(strPayload,
                       DataExHeader{kDataExVersion, static_cast<int32_t>(strBlock.size()), kDataExSecondLen, 0});
    strPayload += strBlock;
    strPayload += strData;
    return strPayload;
}

int DecodeDataEx(const char* pPayload, size_t nPayload, DataExFields& fields, size_t& nDataAt)
{
    if (nPayload < kDataExHeaderSize) {
        return DATAEX_BAD_LENGTH;
    }
    const DataExHeader header = ReadDataExHeader(pPayload);
    if (header.nVersion > kDataExVersion) {
        return DATAEX_BAD_VERSION;
    }
    if (!IsHeaderValid(header, nPayload)) {
        return DATAEX_BAD_LENGTH;
    }
    CSimpleSerialization block;
    block.Deserialization(pPayload + kDataExHeaderSize, header.nBlockLen);
    // Reads straight into the caller's fields, so an empty "type" entry overwrites strType before
    // it is refused.
    if (!block.GetString(kDataExKeyType, fields.strType) || fields.strType.empty()) {
        return DATAEX_NO_TYPE;
    }
    ReadIpcMsgFlag(block, fields);
    // An entry of another kind or width counts as missing: nPrio keeps its value and decoding goes
    // on.
    block.GetMemberForInteger(kDataExKeyPrio, kDataExPrioWidth, &fields.nPrio);
    block.GetString(kDataExKeyObjId, fields.strObjId);
    nDataAt = kDataExHeaderSize + static_cast<size_t>(header.nBlockLen);
    return DATAEX_OK;
}

}  // namespace ksu
