/* norvaIpc's client for C and other languages: one opaque handle per client.
 *
 * Results: every int result is 0 or an errno-style code (norva_client_strerror
 * gives its text); no C++ exception leaves these calls, whatever fails inside
 * (out of memory is ENOMEM; no thread to start, EAGAIN). A string with a length
 * may hold any bytes; a NULL string or array where one is needed is EINVAL.
 *
 * Sizes: a payload (the JSON text of norva_client_send and _send_json, the frame
 * of _send_ex, a registration request) may be as large as the hub's cap, which
 * the hub says at connect (norva-ipc-hub --max-frame, 4 MiB by default); with a
 * hub that does not say it, NORVA_IPC_MAX_FRAME of this process (4 MiB by
 * default). Above the cap a send is EMSGSIZE and the connection stays.
 *
 * Times: in milliseconds. For the send timeout and the keepalive, 0 or below
 * means none; for norva_client_connect it means ETIMEDOUT unless the hub answers
 * at once; for norva_client_receive 0 does not wait and below 0 waits without
 * bound.
 *
 * Threads: the calls may be made from any thread. The callbacks run on the
 * client's own threads, one at a time, never after norva_client_close has
 * returned: on_message with each received payload (valid for the call only, not
 * NUL-terminated: use len), on_state with 1 once connected (also after each
 * reconnection) and 0 when the connection is lost. From a callback,
 * norva_client_close answers EDEADLK and does nothing; norva_client_free there
 * returns at once and the client is closed and freed on a thread of its own
 * once the callback has returned.
 *
 * fork: a child must not use its parent's clients; norva_client_free in the
 * child frees nothing and leaves the parent's connection alone. */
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

/* The version of this header; norva_client_version gives the library's. */
#define NORVA_CLIENT_VERSION_MAJOR 1
#define NORVA_CLIENT_VERSION_MINOR 0
#define NORVA_CLIENT_VERSION_PATCH 0

/* Why the state changed (norva_state_reason_fn). */
#define NORVA_REASON_NONE 0
#define NORVA_REASON_HUB_GONE 1             /* the hub closed the connection */
#define NORVA_REASON_WRITE_ERROR 2          /* a send failed, or was cut short by the send timeout */
#define NORVA_REASON_KEEPALIVE_TIMEOUT 3    /* the hub answered no ping in time */
#define NORVA_REASON_REGISTRATION_REFUSED 4 /* connected, but the hub refused part of the registrations */

/* Log levels of norva_log_fn. */
#define NORVA_LOG_ERROR 2
#define NORVA_LOG_WARNING 3
#define NORVA_LOG_INFO 4

#ifdef __cplusplus
extern "C" {
#endif

typedef struct norva_client norva_client;
typedef void (*norva_message_fn)(void* user, const char* payload, size_t len);
typedef void (*norva_state_fn)(void* user, int connected);
typedef void (*norva_state_reason_fn)(void* user, int connected, int reason);
typedef void (*norva_log_fn)(void* user, int level, const char* text);

/* "1.0.0": the library's version, which may be newer than this header's. */
NORVA_CLIENT_C_API const char* norva_client_version(void);
/* The text of an errno-style result of these calls; never NULL. */
NORVA_CLIENT_C_API const char* norva_client_strerror(int error);

/* NULL when out of memory or without a name; either callback may be NULL. */
NORVA_CLIENT_C_API norva_client* norva_client_new(const char* name, norva_message_fn on_message,
                                                  norva_state_fn on_state, void* user);
/* A state callback with the reason, in place of on_state (any time); a logging
 * hook (silent by default; before connect, EISCONN after it), called on any of
 * the client's threads, with a NUL-terminated text valid for the call. Either
 * may be NULL. */
NORVA_CLIENT_C_API int norva_client_set_state_reason_fn(norva_client* c, norva_state_reason_fn on_state);
NORVA_CLIENT_C_API int norva_client_set_log_fn(norva_client* c, norva_log_fn on_log);
/* Before connect (EISCONN after it). How long a send or a registration may take
 * (default 5000; 0 or below: no bound); a ping after keepalive_interval_ms
 * without a frame from the hub, and the connection lost when nothing answers
 * within keepalive_timeout_ms (defaults 10000 and 5000; 0 or below: none). */
NORVA_CLIENT_C_API int norva_client_set_timeouts(norva_client* c, int send_timeout_ms, int keepalive_interval_ms,
                                                 int keepalive_timeout_ms);
/* Before connect. Reconnect after a lost connection (default 1), first after
 * first_ms (default 50, at least 1), then after pauses doubling up to
 * longest_ms (default 2000, not below first_ms; else EINVAL). */
NORVA_CLIENT_C_API int norva_client_set_reconnect(norva_client* c, int enabled, int first_ms, int longest_ms);

/* Connects and waits up to timeout_ms for the hub's welcome; after success the
 * client reconnects by itself until closed. ENOENT or ECONNREFUSED: no hub;
 * ETIMEDOUT; EACCES: a hub of an untrusted user; EISCONN; ECANCELED: closed
 * meanwhile; EAGAIN: no thread could be started. */
NORVA_CLIENT_C_API int norva_client_connect(norva_client* c, int timeout_ms);
/* 1 while connected, else 0 (also for NULL). */
NORVA_CLIENT_C_API int norva_client_is_connected(const norva_client* c);
/* A white (black 0) or black list of types and senders, registered (reg 1) or
 * unregistered; qps -1 for no rate. EINVAL, with nothing sent, for a NULL array
 * with a count or a NULL element. With a hub that answers registrations it waits
 * for the answer, at most the send timeout: 0 accepted, EINVAL malformed, E2BIG
 * over the hub's limits, EACCES refused by its policy (then nothing of it is
 * kept), ETIMEDOUT no answer in time. What the accepted requests add up to is
 * registered again after each reconnection. Made while not connected, it
 * answers ENOTCONN and is sent at the next connection. From a callback it does
 * not wait: 0 once written. */
NORVA_CLIENT_C_API int norva_client_register(norva_client* c, int black, int reg, const char* const* types,
                                             size_t ntypes, const char* const* clients, size_t nclients, int qps);
/* Plain data {"type":TYPE,"data":DATA}, DATA as a JSON string. Every send: 0
 * once written; ENOTCONN at once while not connected (nothing is queued);
 * EMSGSIZE over the cap; ETIMEDOUT when the hub took none of it within the
 * send timeout (the connection stays); a write error (EPIPE, ECONNRESET, a
 * frame cut short) counts as a lost connection and the reconnection starts. */
NORVA_CLIENT_C_API int norva_client_send(norva_client* c, const char* type, const char* data, size_t len);
NORVA_CLIENT_C_API int norva_client_send_json(norva_client* c, const char* json, size_t len);
/* Extended data; obj_id NULL or "" for none; ipc_msg nonzero for the IPC-only flag. */
NORVA_CLIENT_C_API int norva_client_send_ex(norva_client* c, const char* type, const char* data, size_t len, int prio,
                                            const char* obj_id, int ipc_msg);
/* For a client made without on_message: the next received payload, in a buffer
 * of its own (*len bytes and a NUL; release it with norva_client_free_payload),
 * waiting up to timeout_ms (0: not at all; below 0: no bound). 0; ETIMEDOUT;
 * ENOTCONN when not connected or closed meanwhile; EINVAL with on_message;
 * EDEADLK from a callback. At most 1024 payloads and 16 MiB wait to be taken;
 * beyond that they are dropped and logged. */
NORVA_CLIENT_C_API int norva_client_receive(norva_client* c, char** payload, size_t* len, int timeout_ms);
NORVA_CLIENT_C_API void norva_client_free_payload(char* payload);

/* The mode for the caller's own event loop (POSIX; ENOTSUP on Windows): connect
 * without a thread of the client's own, then poll norva_client_descriptor for
 * norva_client_events (POLLIN) for at most norva_client_timeout ms (-1: no
 * bound) and call norva_client_process, which reads, runs the callbacks, keeps
 * the connection alive and reconnects. The descriptor is -1 between
 * connections and changes with each; ask for it before each poll. Process,
 * close and registrations of one such client from one thread at a time. */
NORVA_CLIENT_C_API int norva_client_connect_without_thread(norva_client* c, int timeout_ms);
NORVA_CLIENT_C_API int norva_client_descriptor(const norva_client* c);
NORVA_CLIENT_C_API int norva_client_events(const norva_client* c);
NORVA_CLIENT_C_API int norva_client_timeout(const norva_client* c);
/* 0; ENOTCONN once closed or lost for good; EINVAL for a threaded client. */
NORVA_CLIENT_C_API int norva_client_process(norva_client* c);

/* Ends the connection and the reconnection. Returns 0 once no callback runs; a
 * connect or reconnection waiting for the hub's welcome gives up at once, so it
 * takes at most as long as a send (the send timeout). EDEADLK from a callback.
 * The client may connect again. */
NORVA_CLIENT_C_API int norva_client_close(norva_client* c);
/* Closes, then frees the handle; NULL is allowed. */
NORVA_CLIENT_C_API void norva_client_free(norva_client* c);

/* A received payload read into its type and data, as the C++ ReadMessage reads
 * it: the envelope {"type":T,"data":D} and the nested {"type":T,"data":{"data":U}}
 * (U a string, or an object or array whose JSON text becomes the data). */
typedef struct norva_hub_message {
    char* type; /* type_len bytes and a NUL */
    size_t type_len;
    char* data; /* data_len bytes and a NUL */
    size_t data_len;
} norva_hub_message;
/* 0 with msg filled (release it with norva_hub_message_clear); EINVAL, msg
 * untouched, for any other payload; ENOMEM. */
NORVA_CLIENT_C_API int norva_client_read_message(const char* payload, size_t len, norva_hub_message* msg);
/* Frees what norva_client_read_message filled and zeroes msg; NULL is allowed. */
NORVA_CLIENT_C_API void norva_hub_message_clear(norva_hub_message* msg);

#ifdef __cplusplus
}
#endif

#endif
