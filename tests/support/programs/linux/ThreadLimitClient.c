/* A client of the C API that cannot start threads: RLIMIT_NPROC at 1 for its
 * user, who runs this process already. Exit 0 when connect answered EAGAIN and
 * the handle is still usable; 10 + the step that went wrong otherwise; a C++
 * exception that escaped would end it by SIGABRT instead. The limit is lifted
 * again before the exit, where a sanitizer's leak check starts a thread. */
#include <norvaIpc/client.h>

#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>

static int run(void)
{
    norva_client* client = norva_client_new("thread-limit", NULL, NULL, NULL);
    if (!client) {
        return 11;
    }
    const int error = norva_client_connect(client, 5000);
    if (error != EAGAIN) {
        fprintf(stderr, "connect: %d (%s)\n", error, norva_client_strerror(error));
        return 12;
    }
    if (norva_client_is_connected(client) || norva_client_send(client, "t", "x", 1) != ENOTCONN ||
        norva_client_close(client) != 0) {
        return 13;
    }
    norva_client_free(client);
    return 0;
}

int main(void)
{
    struct rlimit old;
    if (getrlimit(RLIMIT_NPROC, &old) != 0) {
        perror("getrlimit");
        return 10;
    }
    struct rlimit limit = old;
    limit.rlim_cur = 1;
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) {
        perror("setrlimit");
        return 10;
    }
    const int result = run();
    setrlimit(RLIMIT_NPROC, &old);
    return result;
}
