// The server's life: its start record, listening, sending and shutdown. One
// transport thread runs the endpoint and every connection's reading, so the
// callbacks of a connection come in frame order; a small pool of writers writes
// what the connections have queued.
#ifndef KSUIPC_SERVER_CORE_H
#define KSUIPC_SERVER_CORE_H

#include "ConnectionRegistry.h"
#include "Listener.h"
#include "PeerBook.h"
#include "PolicyHolder.h"
#include "SendResult.h"
#include "ServerConfig.h"
#include "WriterPool.h"

#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ksu {

class CServerCore {
public:
    CServerCore() = default;
    ~CServerCore();
    CServerCore(const CServerCore&) = delete;
    CServerCore& operator=(const CServerCore&) = delete;

    // Init, Listen, Shutdown and Free exclude each other; Send runs beside them on
    // any thread.
    int Init(const IpcServerInitParam* pParam);
    int Listen(const char* pszName);
    // The reason the last Listen failed, as logged; empty after one that succeeded.
    std::string ListenFailure();
    SendResult Send(void* pConnId, const char* pData, int nLen);
    // Any thread, any time: the core gives back the bytes of one data callback.
    void ReleaseData(void* pConnId, int nLen);
    // Any thread: 0 with the record filled while the connection is registered.
    int GetPeerInfo(void* pConnId, IpcPeerInfo* pInfo) const;
    // The policy's calls; any thread.
    int LoadPolicy(const char* pszPath, char* pszError, int nErrorLen);
    int MaySend(void* pConnId, const char* pType, int nLen);
    int MayReceive(void* pConnId, const char* pType, int nLen);
    void SetQueryCallback(PFN_IpcQuery pfnQuery) { m_pfnQuery.store(pfnQuery); }
    SendResult SendQueryReply(void* pConnId, const char* pData, int nLen);
    void Shutdown();
    void Free();

private:
    int ListenLocked(const char* pszName);
    void ShutdownLocked();

    std::mutex m_lifeMutex;
    bool m_bInitialised = false;
    std::string m_strListenFailure;
    ServerConfig m_config;
    // Lives as long as the server: a sender may still hold a closed connection,
    // whose socket belongs to it.
    asio::io_context m_io;
    CConnectionRegistry m_registry;
    // Like the registry, it outlives the connections of every listen: the core
    // may give bytes back after a shutdown or a restart.
    CPeerBook m_book;
    // Runs while listening; a sender's late flush after a shutdown is dropped.
    CWriterPool m_writers;
    CPolicyHolder m_policy;
    std::atomic<PFN_IpcQuery> m_pfnQuery{nullptr};
    std::unique_ptr<IListener> m_pListener;  // set while listening
    std::thread m_thread;
};

// The one server of the process, which the C API's calls serve.
CServerCore& Server();

}  // namespace ksu

#endif
