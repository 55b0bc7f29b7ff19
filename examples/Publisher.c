/* The publisher in C: one plain message of a type.
 * Usage: norva-example-c-publisher TYPE TEXT */
#include <norvaIpc/client.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s TYPE TEXT\n", argv[0]);
        return 2;
    }
    norva_client* client = norva_client_new("example-c-publisher", NULL, NULL, NULL);
    if (!client) {
        return 1;
    }
    int error = norva_client_connect(client, 5000);
    if (error == 0) {
        error = norva_client_send(client, argv[1], argv[2], strlen(argv[2]));
    }
    if (error != 0) {
        fprintf(stderr, "cannot publish: error %d\n", error);
    }
    norva_client_free(client); /* closes first */
    return error == 0 ? 0 : 1;
}
