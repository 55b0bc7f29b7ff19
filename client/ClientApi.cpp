// The C face of CHubClient. No exception crosses it: each call catches all,
// a failed allocation is ENOMEM, a failed thread start its own code.
#include "norvaIpc/client.h"

#include "norvaIpc/IpcClient.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

// C callers see the version as plain macros in the header; the build stops here if they and the
// project's version drift apart.
static_assert(NORVA_CLIENT_VERSION_MAJOR == NORVA_PROJECT_VERSION_MAJOR &&
                  NORVA_CLIENT_VERSION_MINOR == NORVA_PROJECT_VERSION_MINOR &&
                  NORVA_CLIENT_VERSION_PATCH == NORVA_PROJECT_VERSION_PATCH,
              "the header's version macros follow the project's version");

// The handle behind the C calls. pClient is declared last and so destroyed first: callbacks that
// run while it closes still find the other fields alive. onStateReason is atomic because it may be
// replaced while the client's thread reads it; pUser and onState are set before the client exists.
struct norva_client {
    void* pUser = nullptr;
    norva_state_fn onState = nullptr;
    std::atomic<norva_state_reason_fn> onStateReason{nullptr};
    std::unique_ptr<norva::CHubClient> pClient;
};

namespace {

// The switch has no default, so a compiler can warn when a new reason lacks a code; the last
// return covers values outside the enumeration.
int ReasonCode(norva::ClientReason eReason)
{
    switch (eReason) {
    case norva::ClientReason::None: return NORVA_REASON_NONE;
    case norva::ClientReason::HubGone: return NORVA_REASON_HUB_GONE;
    case norva::ClientReason::WriteError: return NORVA_REASON_WRITE_ERROR;
    case norva::ClientReason::KeepaliveTimeout: return NORVA_REASON_KEEPALIVE_TIMEOUT;
    case norva::ClientReason::RegistrationRefused: return NORVA_REASON_REGISTRATION_REFUSED;
    }
    return NORVA_REASON_NONE;
}

// Whatever escaped the library's own handling, as a code.
int CurrentExceptionCode()
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; elsewhere a bare throw ends the process.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::system_error& error) {
        // A zero code would read as success to the C caller, so it becomes EIO.
        return error.code().value() != 0 ? error.code().value() : EIO;
    } catch (...) {
        return EIO;
    }
}

// Runs fn on the client and turns whatever it throws into a code. A null handle is EINVAL; a
// handle from norva_client_new has its pClient set, so it is not tested again.
template <class Fn>
int Guarded(norva_client* c, Fn fn)
{
    if (!c) {
        return EINVAL;
    }
    try {
        return fn(*c->pClient);
    } catch (...) {
        return CurrentExceptionCode();
    }
}

// Copies the C strings and returns false at the first null entry, leaving the vector partly
// filled. With a count of 0 the array is not touched and may be null.
bool StringsOf(const char* const* ppsz, size_t nCount, std::vector<std::string>& vecString)
{
    vecString.reserve(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        if (!ppsz[i]) {
            return false;
        }
        vecString.emplace_back(ppsz[i]);
    }
    return true;
}

// The calls accept a null pointer with length 0, which must not reach the std::string constructor.
std::string BytesOf(const char* pData, size_t nLen) { return nLen > 0 ? std::string(pData, nLen) : std::string(); }

// Allocated with malloc, to be released by free on this side of the C interface. The added
// terminator is not part of the reported length, and zero bytes inside the text are kept. Null
// when memory runs out.
char* CopyOf(const std::string& str)
{
    auto* psz = static_cast<char*>(std::malloc(str.size() + 1));
    if (psz) {
        std::memcpy(psz, str.data(), str.size());
        psz[str.size()] = '\0';
    }
    return psz;
}

struct ErrorName {
    int nError;
    const char* pszText;
};

// The codes these calls return, in words of their own: the system's texts
// differ, and msvcrt has none for several of them.
constexpr ErrorName kErrorNames[] = {
    {0, "success"},
    {EINVAL, "invalid argument"},
    {ENOMEM, "out of memory"},
    {EAGAIN, "no thread could be started"},
    {ENOENT, "no hub found"},
    {ECONNREFUSED, "no hub answers"},
    {ETIMEDOUT, "timed out"},
    {EACCES, "refused: the hub's user is not trusted, or its policy refused the request"},
    {EISCONN, "already connected"},
    {ENOTCONN, "not connected"},
    {EMSGSIZE, "message over the hub's frame cap"},
    {E2BIG, "registration over the hub's limits"},
    {EDEADLK, "not allowed from a callback"},
    {ECANCELED, "cancelled by a close"},
    {EPIPE, "the connection broke"},
    {ECONNRESET, "the connection was reset"},
    {EIO, "internal error"},
};

}  // namespace

extern "C" {

const char* norva_client_version(void) { return NORVA_PROJECT_VERSION; }

const char* norva_client_strerror(int error)
{
    // An error that is not in the table gets the generic text, so the result is never null.
    for (const ErrorName& name : kErrorNames) {
        if (name.nError == error) {
            return name.pszText;
        }
    }
    return "unknown error";
}

// Returns null for a null name and for any exception. No connection is made here, so no callback
// can run before the handle is returned.
norva_client* norva_client_new(const char* name, norva_message_fn on_message, norva_state_fn on_state, void* user)
{
    if (!name) {
        return nullptr;
    }
    norva_client* c = nullptr;
    try {
        c = new norva_client;
        c->pUser = user;
        c->onState = on_state;
        norva::CHubClient::MessageCallback onMessage;
        // With no on_message the callback stays empty, which is what makes norva_client_receive
        // usable: Receive answers EINVAL when a message callback is set.
        if (on_message) {
            onMessage = [on_message, user](const std::string& strPayload) {
                on_message(user, strPayload.data(), strPayload.size());
            };
        }
        c->pClient = std::make_unique<norva::CHubClient>(
            name, std::move(onMessage), [c](norva::ClientState eState, norva::ClientReason eReason) {
                const int nConnected = eState == norva::ClientState::Connected ? 1 : 0;
                // Loaded once, so a concurrent change to null cannot come between the test and the
                // call. The callback with a reason replaces the plain one; they are not both
                // called for one change.
                if (const norva_state_reason_fn fn = c->onStateReason.load()) {
                    fn(c->pUser, nConnected, ReasonCode(eReason));
                } else if (c->onState) {
                    c->onState(c->pUser, nConnected);
                }
            });
        return c;
    } catch (...) {
        // c is still null if its own allocation failed, and deleting null does nothing.
        delete c;
        return nullptr;
    }
}

// Works while connected, unlike the log and option setters, which then return EISCONN. Passing
// null goes back to the plain state callback.
int norva_client_set_state_reason_fn(norva_client* c, norva_state_reason_fn on_state)
{
    return Guarded(c, [c, on_state](norva::CHubClient&) {
        c->onStateReason = on_state;
        return 0;
    });
}

int norva_client_set_log_fn(norva_client* c, norva_log_fn on_log)
{
    return Guarded(c, [c, on_log](norva::CHubClient& client) {
        norva::CHubClient::LogCallback onLog;
        if (on_log) {
            // Copies the user pointer into the hook, so the hook does not depend on the handle.
            onLog = [on_log, pUser = c->pUser](int nLevel, const std::string& strText) {
                on_log(pUser, nLevel, strText.c_str());
            };
        }
        return client.SetLogCallback(std::move(onLog));
    });
}

int norva_client_set_timeouts(norva_client* c, int send_timeout_ms, int keepalive_interval_ms, int keepalive_timeout_ms)
{
    return Guarded(c, [&](norva::CHubClient& client) {
        // Starts from the current options, so the reconnect settings that this call does not name
        // keep their values.
        norva::ClientOptions options = client.Options();
        options.nSendTimeoutMs = send_timeout_ms;
        options.nKeepaliveIntervalMs = keepalive_interval_ms;
        options.nKeepaliveTimeoutMs = keepalive_timeout_ms;
        return client.SetOptions(options);
    });
}

int norva_client_set_reconnect(norva_client* c, int enabled, int first_ms, int longest_ms)
{
    // The keepalive and send timeouts are carried over. SetOptions returns EINVAL if first_ms is
    // below 1 or longest_ms below first_ms.
    return Guarded(c, [&](norva::CHubClient& client) {
        norva::ClientOptions options = client.Options();
        options.bReconnect = enabled != 0;
        options.nReconnectFirstMs = first_ms;
        options.nReconnectLongestMs = longest_ms;
        return client.SetOptions(options);
    });
}

int norva_client_connect(norva_client* c, int timeout_ms)
{
    return Guarded(c, [timeout_ms](norva::CHubClient& client) { return client.Connect(timeout_ms); });
}

int norva_client_is_connected(const norva_client* c)
{
    try {
        return c && c->pClient->IsConnected() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int norva_client_register(norva_client* c, int black, int reg, const char* const* types, size_t ntypes,
                          const char* const* clients, size_t nclients, int qps)
{
    // A null list is allowed only with a count of 0; StringsOf then looks for null entries within
    // the lists.
    if ((ntypes > 0 && !types) || (nclients > 0 && !clients)) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) {
        std::vector<std::string> vecType;
        std::vector<std::string> vecClient;
        if (!StringsOf(types, ntypes, vecType) || !StringsOf(clients, nclients, vecClient)) {
            return EINVAL;
        }
        // Any negative qps stands for "none given", whatever value the C++ side uses for that.
        const int nQps = qps < 0 ? norva::CHubClient::kNoQps : qps;
        return reg ? client.Register(black != 0, vecType, vecClient, nQps)
                   : client.Unregister(black != 0, vecType, vecClient, nQps);
    });
}

int norva_client_send(norva_client* c, const char* type, const char* data, size_t len)
{
    // type must end in a zero byte, while data goes by its length and may contain zero bytes.
    if (!type || (len > 0 && !data)) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) { return client.Send(type, BytesOf(data, len)); });
}

int norva_client_send_json(norva_client* c, const char* json, size_t len)
{
    if (len > 0 && !json) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) { return client.SendJson(BytesOf(json, len)); });
}

int norva_client_send_ex(norva_client* c, const char* type, const char* data, size_t len, int prio, const char* obj_id,
                         int ipc_msg)
{
    if (!type || (len > 0 && !data)) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) {
        // A null obj_id is sent as an empty one.
        return client.SendEx(type, BytesOf(data, len), prio, obj_id ? obj_id : "", ipc_msg != 0);
    });
}

// The outputs are written only on success. The payload then belongs to the caller, who releases it
// with norva_client_free_payload.
int norva_client_receive(norva_client* c, char** payload, size_t* len, int timeout_ms)
{
    if (!payload || !len) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) {
        std::string strPayload;
        const int nError = client.Receive(strPayload, timeout_ms);
        if (nError != 0) {
            return nError;
        }
        char* pCopy = CopyOf(strPayload);
        if (!pCopy) {
            return ENOMEM;
        }
        *payload = pCopy;
        *len = strPayload.size();
        return 0;
    });
}

// Frees with the C runtime that allocated the payload; on Windows the caller's module may use a
// different one.
void norva_client_free_payload(char* payload) { std::free(payload); }

int norva_client_connect_without_thread(norva_client* c, int timeout_ms)
{
    return Guarded(c, [timeout_ms](norva::CHubClient& client) { return client.ConnectWithoutThread(timeout_ms); });
}

// Returns -1 for a null handle and also while there is no live connection to poll.
int norva_client_descriptor(const norva_client* c)
{
    try {
        return c ? c->pClient->Descriptor() : -1;
    } catch (...) {
        return -1;
    }
}

int norva_client_events(const norva_client* c) { return c ? c->pClient->Events() : 0; }

// A result of -1 means no time limit, and a null handle or an exception gives the same.
int norva_client_timeout(const norva_client* c)
{
    try {
        return c ? c->pClient->TimeoutMs() : -1;
    } catch (...) {
        return -1;
    }
}

int norva_client_process(norva_client* c)
{
    return Guarded(c, [](norva::CHubClient& client) { return client.Process(); });
}

int norva_client_close(norva_client* c)
{
    return Guarded(c, [](norva::CHubClient& client) { return client.Close(); });
}

// May be called from one of the client's own callbacks: the CHubClient destructor then moves the
// closing to another thread. Null is allowed.
void norva_client_free(norva_client* c)
{
    try {
        delete c;
    } catch (...) {
        // Nothing is left to report it to.
    }
}

// Needs no handle. On success msg owns two allocated strings, released by norva_hub_message_clear;
// on an error it is left as it was.
int norva_client_read_message(const char* payload, size_t len, norva_hub_message* msg)
{
    if ((len > 0 && !payload) || !msg) {
        return EINVAL;
    }
    try {
        norva::HubMessage message;
        if (!norva::CHubClient::ReadMessage(BytesOf(payload, len), message)) {
            return EINVAL;
        }
        char* pszType = CopyOf(message.strType);
        char* pszData = CopyOf(message.strData);
        // Either copy may have failed; free accepts null, so both can be released without telling
        // them apart.
        if (!pszType || !pszData) {
            std::free(pszType);
            std::free(pszData);
            return ENOMEM;
        }
        *msg = norva_hub_message{pszType, message.strType.size(), pszData, message.strData.size()};
        return 0;
    } catch (...) {
        return CurrentExceptionCode();
    }
}

// Resets the fields after freeing, so clearing the same message twice does no harm.
void norva_hub_message_clear(norva_hub_message* msg)
{
    if (msg) {
        std::free(msg->type);
        std::free(msg->data);
        *msg = norva_hub_message{nullptr, 0, nullptr, 0};
    }
}
}
