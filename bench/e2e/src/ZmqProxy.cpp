// norva-bench-zmq-proxy IN OUT: a ZeroMQ XSUB (IN) to XPUB (OUT) proxy, the
// broker of the ZeroMQ row. Prints {"ready":1} once bound; runs until killed.
#include <zmq.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: norva-bench-zmq-proxy IN OUT\n");
        return 2;
    }
    void* pContext = zmq_ctx_new();
    void* pIn = zmq_socket(pContext, ZMQ_XSUB);
    void* pOut = zmq_socket(pContext, ZMQ_XPUB);
    if (zmq_bind(pIn, argv[1]) != 0 || zmq_bind(pOut, argv[2]) != 0) {
        std::fprintf(stderr, "norva-bench-zmq-proxy: bind failed: %s\n", zmq_strerror(zmq_errno()));
        return 1;
    }
    std::printf("{\"ready\":1}\n");
    std::fflush(stdout);
    zmq_proxy(pIn, pOut, nullptr);
    return 0;
}
