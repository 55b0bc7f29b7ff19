/* norvaIpc's client for C and other languages: one opaque handle per client.
 * Every int result is 0 or an errno-style code; a string with a length may hold
 * any bytes. The calls may be made from any thread; norva_client_close and
 * norva_client_free not from a callback. The callbacks run on the client's own
 * threads, one at a time: on_message with each received payload, on_state with 1
 * once connected (also after each reconnection) and 0 when the connection is lost. */
#ifndef NORVAIPC_CLIENT_H
#define NORVAIPC_CLIENT_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(NORVAIPC_CLIENT_BUILDING)
#define NORVA_CLIENT_C_API __declspec(dllexport)
#else
#define NORVA_CLIENT_C_API __declspec(dllimport)
#endif
#else
#define NORVA_CLIENT_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct norva_client norva_client;
typedef void (*norva_message_fn)(void* user, const char* payload, size_t len);
typedef void (*norva_state_fn)(void* user, int connected);

/* NULL when out of memory or without a name; either callback may be NULL. */
NORVA_CLIENT_C_API norva_client* norva_client_new(const char* name, norva_message_fn on_message,
                                                  norva_state_fn on_state, void* user);
/* Connects; after success the client reconnects by itself until closed. */
NORVA_CLIENT_C_API int norva_client_connect(norva_client* c, int timeout_ms);
/* A white (black 0) or black list of types and senders, registered (reg 1) or
 * unregistered; qps -1 for no rate. Kept and replayed after each reconnection;
 * made while not connected, it answers ENOTCONN and is sent at the next connection. */
NORVA_CLIENT_C_API int norva_client_register(norva_client* c, int black, int reg, const char* const* types,
                                             size_t ntypes, const char* const* clients, size_t nclients, int qps);
/* Plain data {"type":TYPE,"data":DATA}, DATA as a JSON string. ENOTCONN at once
 * while not connected, as for every send. */
NORVA_CLIENT_C_API int norva_client_send(norva_client* c, const char* type, const char* data, size_t len);
NORVA_CLIENT_C_API int norva_client_send_json(norva_client* c, const char* json, size_t len);
/* Extended data; obj_id NULL or "" for none; ipc_msg nonzero for the IPC-only flag. */
NORVA_CLIENT_C_API int norva_client_send_ex(norva_client* c, const char* type, const char* data, size_t len, int prio,
                                            const char* obj_id, int ipc_msg);
/* Returns once no callback runs; the client may connect again. */
NORVA_CLIENT_C_API void norva_client_close(norva_client* c);
/* Closes, then frees the handle; NULL is allowed. */
NORVA_CLIENT_C_API void norva_client_free(norva_client* c);

#ifdef __cplusplus
}
#endif

#endif
