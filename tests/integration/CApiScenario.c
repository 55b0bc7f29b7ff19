/*
 * Drives the C client library in two roles. A subscriber record goes to the library as the user
 * pointer of both callbacks, which count matching payloads and connections in atomics that the
 * test can read while callbacks run. The publisher takes one handle through its states,
 * unconnected, connected and closed, and returns the source line of the branch that failed.
 * c_api_unsubscribe also cleans up after a subscription that stopped half way.
 */
#include "CApiScenario.h"

#include <norvaIpc/client.h>

#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

struct c_api_subscriber {
    norva_client* client;
    const char* type;
    atomic_int received;
    atomic_int connections;
};

static int holds(const char* payload, size_t len, const char* text)
{
    const size_t text_len = strlen(text);
    /* The sum is compared because len - text_len would wrap for a payload shorter than the text.
       Payloads may hold NUL bytes, so strstr is no substitute. */
    for (size_t i = 0; i + text_len <= len; ++i) {
        if (memcmp(payload + i, text, text_len) == 0) {
            return 1;
        }
    }
    return 0;
}

static void on_message(void* user, const char* payload, size_t len)
{
    struct c_api_subscriber* s = user;
    if (holds(payload, len, s->type)) {
        atomic_fetch_add(&s->received, 1);
    }
}

static void on_state(void* user, int connected)
{
    struct c_api_subscriber* s = user;
    if (connected) {
        atomic_fetch_add(&s->connections, 1);
    }
}

struct c_api_subscriber* c_api_subscribe(const char* name, const char* type, int timeout_ms)
{
    struct c_api_subscriber* s = calloc(1, sizeof *s);
    if (!s) {
        return NULL;
    }
    /* The pointer is kept, not the text, so the caller's string must outlive the subscriber. */
    s->type = type;
    atomic_init(&s->received, 0);
    atomic_init(&s->connections, 0);
    s->client = norva_client_new(name, on_message, on_state, s);
    const char* types[] = {type};
    if (!s->client || norva_client_connect(s->client, timeout_ms) != 0 ||
        norva_client_register(s->client, 0, 1, types, 1, NULL, 0, -1) != 0) {
        c_api_unsubscribe(s);
        return NULL;
    }
    return s;
}

int c_api_received(const struct c_api_subscriber* s) { return atomic_load(&s->received); }

int c_api_connections(const struct c_api_subscriber* s) { return atomic_load(&s->connections); }

void c_api_unsubscribe(struct c_api_subscriber* s)
{
    if (s) {
        /* The client goes first because its callbacks write to s. */
        norva_client_free(s->client);
        free(s);
    }
}

int c_api_publish(const char* name, const char* type, int timeout_ms)
{
    static const char data[] = "raw\0bytes";
    char json[256];
    /* The fixed JSON text takes 31 bytes, so 200 for the type and the terminator make 232, within
       the 256 of the buffer. */
    if (strlen(type) > 200) {
        return __LINE__;
    }
    strcpy(json, "{\"type\":\"");
    strcat(json, type);
    strcat(json, "\",\"data\":\"ready-made\"}");

    norva_client* c = norva_client_new(name, NULL, NULL, NULL);
    int failed = 0;
    if (!c || norva_client_new(NULL, NULL, NULL, NULL) != NULL) {
        failed = __LINE__;
    } else if (norva_client_send(c, type, data, sizeof data - 1) != ENOTCONN ||
               norva_client_send(NULL, type, data, sizeof data - 1) != EINVAL) {
        failed = __LINE__;
    } else if (norva_client_connect(c, timeout_ms) != 0 || norva_client_connect(c, timeout_ms) != EISCONN) {
        failed = __LINE__;
    } else if (norva_client_send(c, type, data, sizeof data - 1) != 0 ||
               norva_client_send_json(c, json, strlen(json)) != 0 ||
               norva_client_send_ex(c, type, data, sizeof data - 1, 5, "obj-1", 0) != 0) {
        failed = __LINE__;
    } else {
        norva_client_close(c);
        if (norva_client_send_json(c, json, strlen(json)) != ENOTCONN) {
            failed = __LINE__;
        }
    }
    norva_client_free(c);
    norva_client_free(NULL);
    return failed;
}
