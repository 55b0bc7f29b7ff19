// ksuIpc as the library uses it: the transport server. The bytes on the wire,
// the key/value decoder among them, are the protocol module's (norvaProtocol),
// which the core links directly: this contract holds the transport's calls only.
#ifndef NORVA_PLATFORM_KSUIPC_H
#define NORVA_PLATFORM_KSUIPC_H

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>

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

// Room for the peer's user key with its terminating NUL: the longest SID text
// and its "SID " prefix fit.
#define IPC_PEER_USER_MAX 192

// Who is at the other end of a connection, as the transport read it at accept.
struct IpcPeerInfo {
    uint32_t nPid;            // the peer's process id when it connected
    uint32_t nUid;            // its user id; UINT32_MAX where the system has none (Windows)
    uint32_t nGid;            // its group id when it connected; UINT32_MAX on Windows
    uint64_t nConnectedAtMs;  // when it was accepted, in ms since the Unix epoch
    // The key the transport's per-user books count it under, NUL-terminated:
    // "uid N" on Linux, "SID S-..." on Windows.
    char szUser[IPC_PEER_USER_MAX];
    // At the time of the call: the bytes queued for it and not yet taken by the
    // system, the messages sent to it (accepted sends), the sends to it refused,
    // and the messages the receive policy kept from it.
    uint64_t nQueuedBytes;
    uint64_t nSent;
    uint64_t nRefused;
    uint64_t nWithheld;
};

// Runs on the transport thread for a list query of a client that the policy
// lets ask; pArg holds the client name asked for (empty: all). The answer goes
// back through IpcServerSendQueryReply, during the call or later.
typedef void (*PFN_IpcQuery)(void* pConnId, const char* pArg, int nLen);

// Installs the sink of the transport's log lines (null: none). Any time.
KSUIPC_API void SetServerLogCallback(PFN_IpcLog pfnLog);
// Sets the server up with the record: 0 on success; nonzero while listening.
KSUIPC_API int IpcInitServer(const IpcServerInitParam* pParam);
// Listens on the named endpoint: 0 when clients can connect.
KSUIPC_API int IpcServerListen(const char* pszName);
// Why the last IpcServerListen failed, as the transport logged it (empty after
// one that succeeded): copies at most nSize - 1 bytes of it and a terminating
// zero to pszText (nothing when nSize is 0 or below) and returns its whole
// length. Any thread; for the host to report the reason beside its own error.
KSUIPC_API int IpcServerListenFailure(char* pszText, int nSize);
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
// Fills the record with the peer of a connection from its accept to its close
// (also before its HELLO) and returns 0; nonzero, the record untouched, for an
// unknown or closed id or a null record. Any thread, also inside a callback.
KSUIPC_API int IpcServerGetPeerInfo(void* pConnId, IpcPeerInfo* pInfo);
// Inside the registration callback, on its thread, for that callback's
// connection: the answer its client gets, one of the protocol's IpcRegisterAnswer
// values (norvaProtocol/Wire.h); without
// this call the request counts as accepted. Elsewhere it does nothing.
KSUIPC_API void IpcServerRegisterVerdict(void* pConnId, int nVerdict);
// Puts the policy file in force for HELLOs, messages and deliveries from now on
// and returns 0; nonzero, with why (naming the file) in pszError (cut to
// nErrorLen with its NUL), when the file is not a policy: the policy in force,
// or none, stays. Before or after IpcInitServer; any thread.
KSUIPC_API int IpcServerLoadPolicy(const char* pszPath, char* pszError, int nErrorLen);
// 1 when the policy lets the peer of the connection send messages of this type
// (always without a policy), 0 when it does not. The peer is known until its
// connection has closed and its data has been given back. Any thread.
KSUIPC_API int IpcServerMaySend(void* pConnId, const char* pType, int nLen);
// 1 when the policy lets the peer of the connection receive messages of this
// type (always without a policy), 0 when not, counted for the connection. One
// lookup per call; the type's rule is looked up once per run of calls with one
// type on one thread. Any thread.
KSUIPC_API int IpcServerMayReceive(void* pConnId, const char* pType, int nLen);
// Installs the handler of list queries (null: the server refuses them). Any time.
KSUIPC_API void SetServerQueryCallback(PFN_IpcQuery pfnQuery);
// Sends the answer to a list query (the text after the status byte): 0, or
// nonzero with the last-error code set as IpsServerSendData does; an answer over
// the frame cap is refused and the client told so. Any thread.
KSUIPC_API int IpcServerSendQueryReply(void* pConnId, const char* pData, int nLen);
// Stops accepting, closes every connection, joins the transport threads: after it
// returns no callback runs or will run.
KSUIPC_API void IpcShutdownServer();
// Releases the server (shutting it down first when needed).
KSUIPC_API void IpcFreeServer();

#endif
