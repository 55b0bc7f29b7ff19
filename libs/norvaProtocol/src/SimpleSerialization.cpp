// The key/value block of extended-data frames. The decoder reads bytes from other
// processes, so it trusts no length and keeps nothing from a block it cannot read whole.
#include "norvaProtocol/SimpleSerialization.h"

#include "norvaProtocol/Wire.h"

#include <cstring>
#include <limits>

namespace {

// These values and sizes are the wire format itself, shared by the decoder and Serialization;
// changing one breaks exchange with peers that use the old value.
constexpr uint8_t kKindBytes = 1;
constexpr uint8_t kKindInteger = 2;
constexpr size_t kKeyLenSize = 2;
constexpr size_t kValueLenSize = 4;

bool IsIntegerWidth(uint64_t nWidth) { return nWidth == 1 || nWidth == 2 || nWidth == 4 || nWidth == 8; }

// Reads entries from [p, pEnd); false on the first malformed one.
template <typename Entry>
bool DecodeEntries(const unsigned char* p, const unsigned char* pEnd, std::vector<Entry>& vecOut)
{
    // Each pass starts at an entry boundary, and ending exactly at pEnd is the only success: a
    // single stray byte after the last entry fails the whole block.
    while (p != pEnd) {
        size_t nLeft = static_cast<size_t>(pEnd - p);
        if (nLeft < kKeyLenSize) {
            return false;
        }
        size_t nKeyLen = static_cast<size_t>(ksu::ReadLe(p, kKeyLenSize));
        p += kKeyLenSize;
        nLeft -= kKeyLenSize;
        // One test covers the key, the kind byte and the value length, so the reads up to the
        // value need no further check. For the key "type" that is 4 + 1 + 4 = 9 bytes. A key
        // length is at most 65535, so the sum cannot overflow.
        if (nKeyLen == 0 || nLeft < nKeyLen + 1 + kValueLenSize) {
            return false;
        }
        Entry entry;
        entry.strKey.assign(reinterpret_cast<const char*>(p), nKeyLen);
        p += nKeyLen;
        entry.nKind = *p++;
        size_t nValueLen = static_cast<size_t>(ksu::ReadLe(p, kValueLenSize));
        p += kValueLenSize;
        nLeft -= nKeyLen + 1 + kValueLenSize;
        // Compared before anything is allocated, so a length field claiming 4 GB in a short block
        // costs no memory.
        if (nLeft < nValueLen) {
            return false;
        }
        // A bytes value may have any length, even 0. An unknown kind fails the block instead of
        // being skipped, so a new kind would make receivers with this code drop every entry.
        if (entry.nKind != kKindBytes && (entry.nKind != kKindInteger || !IsIntegerWidth(nValueLen))) {
            return false;
        }
        entry.strValue.assign(reinterpret_cast<const char*>(p), nValueLen);
        p += nValueLen;
        vecOut.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

CSimpleSerialization::CSimpleSerialization() = default;
CSimpleSerialization::~CSimpleSerialization() = default;

void CSimpleSerialization::Deserialization(const char* pData, int nLen)
{
    // Cleared before the checks, so no entry of an earlier block survives a null, empty or
    // malformed one.
    m_vecEntry.clear();
    if (pData == nullptr || nLen <= 0) {
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    // Decoding goes into a local vector, so entries read before a malformed one never reach
    // m_vecEntry.
    std::vector<Entry> vecEntry;
    if (DecodeEntries(p, p + nLen, vecEntry)) {
        m_vecEntry.swap(vecEntry);
    }
}

bool CSimpleSerialization::GetString(const std::string& strKey, std::string& strValue) const
{
    for (const Entry& entry : m_vecEntry) {
        if (entry.strKey == strKey) {
            // The first entry with the key decides: if its kind is wrong the search ends, even
            // when a later duplicate would fit.
            if (entry.nKind != kKindBytes) {
                return false;
            }
            strValue = entry.strValue;
            return true;
        }
    }
    return false;
}

// The value bytes are little-endian, as are both targets, so they copy as they are.
bool CSimpleSerialization::GetMemberForInteger(const std::string& strKey, int nWidth, void* pDest) const
{
    for (const Entry& entry : m_vecEntry) {
        if (entry.strKey == strKey) {
            // The width must match exactly, with no widening: a 4-byte 7 is not returned for an
            // nWidth of 8. The caller must provide nWidth bytes at pDest.
            if (entry.nKind != kKindInteger || pDest == nullptr ||
                entry.strValue.size() != static_cast<size_t>(nWidth)) {
                return false;
            }
            std::memcpy(pDest, entry.strValue.data(), entry.strValue.size());
            return true;
        }
    }
    return false;
}

// An entry that no decoder could read back (empty or oversized key or value, bad
// width) is not added, so Serialization always yields a well-formed block.
void CSimpleSerialization::AddString(const std::string& strKey, const std::string& strValue)
{
    // The limits are those of the length fields. A key of 65535 bytes fits; 65536 would be written
    // as length 0.
    if (strKey.empty() || strKey.size() > std::numeric_limits<uint16_t>::max() ||
        strValue.size() > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    m_vecEntry.push_back(Entry{strKey, kKindBytes, strValue});
}

void CSimpleSerialization::AddInteger(const std::string& strKey, int nWidth, int64_t nValue)
{
    if (strKey.empty() || strKey.size() > std::numeric_limits<uint16_t>::max() || nWidth <= 0 ||
        !IsIntegerWidth(static_cast<uint64_t>(nWidth))) {
        return;
    }
    std::string strValue;
    // Only the low nWidth bytes are kept: -2 in two bytes becomes FE FF, but 300 in one byte
    // becomes 44, so the caller must pick a width that holds the value.
    ksu::AppendLe(strValue, static_cast<uint64_t>(nValue), static_cast<size_t>(nWidth));
    m_vecEntry.push_back(Entry{strKey, kKindInteger, std::move(strValue)});
}

std::string CSimpleSerialization::Serialization() const
{
    std::string strOut;
    for (const Entry& entry : m_vecEntry) {
        // Entries go out in the order they were added. An integer "ipc_msg" of width 1 takes 2 + 7
        // + 1 + 4 + 1 = 15 bytes.
        ksu::AppendLe(strOut, entry.strKey.size(), kKeyLenSize);
        strOut += entry.strKey;
        strOut.push_back(static_cast<char>(entry.nKind));
        ksu::AppendLe(strOut, entry.strValue.size(), kValueLenSize);
        strOut += entry.strValue;
    }
    return strOut;
}
