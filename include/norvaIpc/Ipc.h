// norvaIpc: the agent's local message hub. The one header a host includes.
#ifndef NORVAIPC_IPC_H
#define NORVAIPC_IPC_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(NORVAIPC_BUILDING)
#define NORVAIPC_API __declspec(dllexport)
#else
#define NORVAIPC_API __declspec(dllimport)
#endif
#else
#define NORVAIPC_API __attribute__((visibility("default")))
#endif

// CSingleton's constructor names the derived object before it is built, which is
// what makes GetInstance answer during construction; UBSan's dynamic-type check
// would report that cast.
#if defined(__GNUC__) || defined(__clang__)
#define NORVAIPC_NO_SANITIZE_VPTR __attribute__((no_sanitize("vptr")))
#else
#define NORVAIPC_NO_SANITIZE_VPTR
#endif

// One reference-counted, process-wide instance of T. Every NewInstance needs one
// RemoveInstance; the instance is deleted with the last one. Not thread-safe: the
// host creates and removes instances on one thread. The members are defined out
// of the class so that one module (the library, for CIpc) can own and export an
// instantiation, statics included, and every other module uses that one.
template <class T>
class CSingleton {
public:
    virtual ~CSingleton();

    static T* GetInstance();
    static T* NewInstance();
    static void RemoveInstance();

protected:
    // Registers the object before T's constructor has run, so GetInstance
    // already answers while the object is being built.
    CSingleton();

private:
    static T* m_pInstance;
    static int32_t m_nRef;
};

template <class T>
T* CSingleton<T>::m_pInstance = nullptr;
template <class T>
int32_t CSingleton<T>::m_nRef = 0;

template <class T>
NORVAIPC_NO_SANITIZE_VPTR CSingleton<T>::CSingleton()
{
    m_pInstance = static_cast<T*>(this);
}

#undef NORVAIPC_NO_SANITIZE_VPTR

template <class T>
CSingleton<T>::~CSingleton()
{}

template <class T>
T* CSingleton<T>::GetInstance()
{
    return m_pInstance;
}

template <class T>
T* CSingleton<T>::NewInstance()
{
    if (m_pInstance == nullptr) {
        T* pNew = new T;
        m_pInstance = pNew;
    }
    ++m_nRef;
    return m_pInstance;
}

template <class T>
void CSingleton<T>::RemoveInstance()
{
    if (m_pInstance == nullptr) {
        return;
    }
    if (m_nRef != 0) {
        --m_nRef;
    }
    if (m_nRef == 0) {
        delete m_pInstance;
        m_pInstance = nullptr;
    }
}

// The message record a virtual client receives.
struct NORVAIPC_API IpcMsgInfo {
    bool bDataEx = false;
    int32_t nPrio = 2;
    std::string strSrcClient;
    std::string strType;
    std::string strData;
    std::string strObjId;
};

// One client: an IPC client made by the library for a connection, or a virtual
// client that the host derives and owns.
class NORVAIPC_API CIpcClientPriIntf {
public:
    CIpcClientPriIntf();
    CIpcClientPriIntf(const CIpcClientPriIntf& other);
    CIpcClientPriIntf& operator=(const CIpcClientPriIntf& other);
    virtual ~CIpcClientPriIntf();

    // Called for a message whose data type is 2, on the worker thread (queued
    // messages) or the host thread of a direct WriteToClient. The client table is
    // held shared: the receiver may queue messages but must not touch the table.
    // An exception on the worker is caught, counted ("virtual_client_exception")
    // and logged once per thousand, and the next receiver is called; from a
    // direct WriteToClient it reaches that call's caller.
    virtual void IpcRecvMsg(const IpcMsgInfo& msg);
    // Called with any other data type; 0 with a departed client's name is the
    // disconnect notice. Exceptions as for IpcRecvMsg.
    virtual void IpcRecvData(unsigned int nDataType, const char* pData, int nLen);

    void* pConnId;
    uint32_t nRecvFlags;
    bool bIpcClient;
    std::string strClientName;
    int32_t nQps;
    int32_t nQpsCount;
    uint32_t nQpsTick;
};

// One client of the table as CIpc::GetClientSnapshot saw it. The connection's
// fields stay 0 for a virtual client.
struct NORVAIPC_API IpcClientSnapshot {
    std::string strName;
    bool bVirtual = false;
    uint64_t nConnId = 0;
    uint32_t nPid = 0;
    uint32_t nUid = 0;  // 4294967295 where the system has none (Windows)
    uint32_t nGid = 0;
    uint64_t nConnectedAtMs = 0;  // since the Unix epoch
    std::set<std::string> setWhiteMsgType;
    std::set<std::string> setBlackMsgType;
    std::set<std::string> setWhiteClient;
    std::set<std::string> setBlackClient;
    int32_t nQps = 0;
    uint64_t nQueuedBytes = 0;  // accepted for it and not yet taken by the system
    uint64_t nSent = 0;         // messages sent to it
    uint64_t nRefused = 0;      // sends to it that the transport refused
    uint64_t nWithheld = 0;     // messages the receive policy kept from it
};

class CIpc;
// The library owns this instantiation and its statics, so host and library see one instance.
extern template class NORVAIPC_API CSingleton<CIpc>;

// The facade. Every method forwards to the core object, or returns its fixed
// result when there is none (false, or true for IsClientEmpty). Unless a line
// says otherwise, a method may be called from any host thread at once, and also
// from a virtual client's receiver.
class NORVAIPC_API CIpc : public CSingleton<CIpc> {
    friend class CSingleton<CIpc>;

public:
    // True once the server listens and the worker runs. Host threads one at a
    // time with StopIPCServer and the instance's creation and removal.
    bool StartIPCServer();
    // Stops the worker and the server and empties the queue and the client table
    // (virtual clients included); true. As StartIPCServer, and not from a receiver.
    bool StopIPCServer();

    // Queues a message for every client whose lists take it, rate limits aside.
    // Nothing is checked; a full queue discards it, counted but not reported.
    void SendIpcMsg(const std::string& strSrcClient, const std::string& strType, const std::string& strData);
    // The same with ready-made bytes, sent to IPC clients as they are.
    void SendIpcMsg(const std::string& strSrcClient, const std::string& strRawData);
    // Queues the message for the clients named strDstClient and returns at once:
    // false only when an argument is empty; true also when the full queue
    // discards the message. The worker delivers it later, like any queued one.
    bool WriteToClient(const std::string& strSrcClient, const std::string& strDstClient, const std::string& strType,
                       const std::string& strData);
    // Delivers the bytes at once, on the calling thread, to every client named
    // strDstClient, virtual clients included (their receivers run on this
    // thread). True when such a client exists and no send was refused; false
    // when an argument is empty. Not from a receiver: it holds the client table.
    // A receiver's exception propagates out of this call; the clients after that
    // receiver get nothing and nothing is sent.
    bool WriteToClient(const std::string& strSrcClient, const std::string& strDstClient, const std::string& strRawData);

    // Adds a virtual client (the host keeps owning it); true when it is in the
    // table, also when it was already; false for null. Not from a receiver.
    bool RegVirtualClient(CIpcClientPriIntf* pClient);
    // Removes it; once this returns no delivery to it runs or will start. Not from
    // a receiver.
    void UnRegVirtualClient(CIpcClientPriIntf* pClient);
    // Adds (bReg) or removes message types and sender names on the client's
    // white or black (bBlack) list; false when the client is null or not in the
    // table. Not from a receiver.
    bool RegClientMsg(CIpcClientPriIntf* pClient, const std::set<std::string>& setMsgType,
                      const std::set<std::string>& setClientName, bool bReg, bool bBlack);
    // True when the table has no client of either kind. Not from a receiver.
    bool IsClientEmpty();
    // The client table now, in table order. Not from a receiver.
    std::vector<IpcClientSnapshot> GetClientSnapshot();
    // Puts the policy file in force from now on (HELLOs, messages, deliveries);
    // false with why in strError when the file is not a policy, the policy in
    // force, or none, kept.
    bool LoadPolicy(const std::string& strPath, std::string& strError);

private:
    CIpc();
    ~CIpc() override;
};

#endif
