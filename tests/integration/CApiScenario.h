/* The C API driven from a translation unit compiled as C, so the header and the
 * calls are checked as a C program sees them. */
#ifndef NORVA_IT_C_API_SCENARIO_H
#define NORVA_IT_C_API_SCENARIO_H

#ifdef __cplusplus
extern "C" {
#endif

struct c_api_subscriber;

/* Connected and registered for the type; NULL on any failure. */
struct c_api_subscriber* c_api_subscribe(const char* name, const char* type, int timeout_ms);
/* Payloads received that hold the type's name; state callbacks seen. */
int c_api_received(const struct c_api_subscriber* s);
int c_api_connections(const struct c_api_subscriber* s);
void c_api_unsubscribe(struct c_api_subscriber* s);

/* Checks the refusals before connect, then connects and sends the type once in
 * each form (plain, ready-made JSON, extended); 0, or the line that failed. */
int c_api_publish(const char* name, const char* type, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
