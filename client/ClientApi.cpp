// The C face of CHubClient. No exception crosses it: a failed allocation is ENOMEM.
#include "norvaIpc/client.h"

#include "norvaIpc/IpcClient.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

struct norva_client {
    norva::CHubClient client;
};

namespace {

std::vector<std::string> StringsOf(const char* const* ppsz, size_t nCount)
{
    std::vector<std::string> vecString;
    vecString.reserve(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        vecString.emplace_back(ppsz[i] ? ppsz[i] : "");
    }
    return vecString;
}

std::string BytesOf(const char* pData, size_t nLen) { return nLen > 0 ? std::string(pData, nLen) : std::string(); }

template <class Fn>
int Guarded(norva_client* c, Fn fn)
{
    if (!c) {
        return EINVAL;
    }
    try {
        return fn(c->client);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

}  // namespace

extern "C" {

norva_client* norva_client_new(const char* name, norva_message_fn on_message, norva_state_fn on_state, void* user)
{
    if (!name) {
        return nullptr;
    }
    try {
        norva::CHubClient::MessageCallback onMessage;
        if (on_message) {
            onMessage = [on_message, user](const std::string& strPayload) {
                on_message(user, strPayload.data(), strPayload.size());
            };
        }
        norva::CHubClient::StateCallback onState;
        if (on_state) {
            onState = [on_state, user](norva::ClientState eState) {
                on_state(user, eState == norva::ClientState::Connected ? 1 : 0);
            };
        }
        return new norva_client{norva::CHubClient(name, std::move(onMessage), std::move(onState))};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int norva_client_connect(norva_client* c, int timeout_ms)
{
    return Guarded(c, [timeout_ms](norva::CHubClient& client) { return client.Connect(timeout_ms); });
}

int norva_client_register(norva_client* c, int black, int reg, const char* const* types, size_t ntypes,
                          const char* const* clients, size_t nclients, int qps)
{
    if ((ntypes > 0 && !types) || (nclients > 0 && !clients)) {
        return EINVAL;
    }
    return Guarded(c, [&](norva::CHubClient& client) {
        const std::vector<std::string> vecType = StringsOf(types, ntypes);
        const std::vector<std::string> vecClient = StringsOf(clients, nclients);
        const int nQps = qps < 0 ? norva::CHubClient::kNoQps : qps;
        return reg ? client.Register(black != 0, vecType, vecClient, nQps)
                   : client.Unregister(black != 0, vecType, vecClient, nQps);
    });
}

int norva_client_send(norva_client* c, const char* type, const char* data, size_t len)
{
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
        return client.SendEx(type, BytesOf(data, len), prio, obj_id ? obj_id : "", ipc_msg != 0);
    });
}

void norva_client_close(norva_client* c)
{
    if (c) {
        c->client.Close();
    }
}

void norva_client_free(norva_client* c) { delete c; }
}
