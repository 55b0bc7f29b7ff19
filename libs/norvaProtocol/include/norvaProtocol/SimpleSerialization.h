// The key/value block of extended-data frames, both ways.
#ifndef NORVA_PROTOCOL_SIMPLE_SERIALIZATION_H
#define NORVA_PROTOCOL_SIMPLE_SERIALIZATION_H

#include <cstdint>
#include <string>
#include <vector>

// A key/value block: entries of a 2-byte LE key length (1 or more), the key, one
// kind byte (1 bytes, 2 integer), a 4-byte LE value length and the value. An
// integer's value is 1, 2, 4 or 8 bytes, little-endian two's complement.
class CSimpleSerialization {
public:
    CSimpleSerialization();
    ~CSimpleSerialization();

    // Decodes a block; a block with any malformed entry keeps no entry at all.
    void Deserialization(const char* pData, int nLen);
    // True for a bytes entry (the first of duplicate keys counts); the
    // destination is unchanged otherwise.
    bool GetString(const std::string& strKey, std::string& strValue) const;
    // True for an integer entry of exactly nWidth bytes, written to pDest; the
    // destination is unchanged otherwise.
    bool GetMemberForInteger(const std::string& strKey, int nWidth, void* pDest) const;

    void AddString(const std::string& strKey, const std::string& strValue);
    void AddInteger(const std::string& strKey, int nWidth, int64_t nValue);
    std::string Serialization() const;

private:
    struct Entry {
        std::string strKey;
        uint8_t nKind;
        std::string strValue;
    };
    std::vector<Entry> m_vecEntry;
};

#endif
