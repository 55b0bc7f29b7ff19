// ksuIpc as the library uses it: the transport server and the key/value decoder.
#ifndef NORVA_PLATFORM_KSUIPC_H
#define NORVA_PLATFORM_KSUIPC_H

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>
#include <vector>

// Callbacks run on threads of the transport. The bytes of a callback may be read
// only during the call. For one connection they come in frame order: the
// connection callback (connected), its data, extended-data and registration
// callbacks, then once the connection callback (not connected).
typedef void (*PFN_IpcLog)(const char* pszText);
typedef void (*PFN_IpcConnect)(void* pConnId, bool bConnected, const char* pszName, int nNameLen);
typedef void (*PFN_IpcData)(void* pConnId, const char* pData, int nLen);

// Handed to IpcInitServer; the transport copies what it keeps. Byte-packed: the
// transport is built against this layout (43 bytes in the 32-bit Windows build).
#pragma pack(push, 1)
struct IpcServerInitParam {
    uint16_t nSize;
    bool bLowQps;
    std::string strVersion;
    PFN_IpcConnect pfnConnect;
    PFN_IpcData pfnData;
    PFN_IpcData pfnRegister;
    PFN_IpcData pfnDataEx;
};
#pragma pack(pop)

// Installs the sink of the transport's log lines (null: none). Any time.
KSUIPC_API void SetServerLogCallback(PFN_IpcLog pfnLog);
// Sets the server up with the record: 0 on success; nonzero while listening.
KSUIPC_API int IpcInitServer(const IpcServerInitParam* pParam);
// Listens on the named endpoint: 0 when clients can connect.
KSUIPC_API int IpcServerListen(const char* pszName);
// Copies the bytes into the connection's send queue and returns 0; never waits
// for a slow reader. Nonzero, with the last-error code set, when refused. Any
// thread, also at once.
KSUIPC_API int IpsServerSendData(void* pConnId, const char* pData, int nLen);
// Gives back the bytes of one data or extended-data callback of that connection:
// the core no longer holds them (the record left the raw queue, was dropped, or
// was never queued); nLen is that callback's length. The transport counts the
// bytes it hands over until they come back and stops reading a connection, and
// every connection of its peer user, while the count is over the limit. Each
// callback's bytes are given back once; until then they count to the peer user
// also after their connection closed. Any thread; an id that has closed
// meanwhile, or belongs to a server shut down since, is fine.
KSUIPC_API void IpcServerReleaseData(void* pConnId, int nLen);
// Stops accepting, closes every connection, joins the transport threads: after it
// returns no callback runs or will run.
KSUIPC_API void IpcShutdownServer();
// Releases the server (shutting it down first when needed).
KSUIPC_API void IpcFreeServer();

// A key/value block: entries of a 2-byte LE key length (1 or more), the key, one
// kind byte (1 bytes, 2 integer), a 4-byte LE value length and the value. An
// integer's value is 1, 2, 4 or 8 bytes, little-endian two's complement.
class KSUIPC_API CSimpleSerialization {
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
