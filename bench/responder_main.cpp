// The benchmarks' local instrument as a program of its own, for clients in
// other processes (the Python benchmark): prints "listening PORT" and serves
// until its standard input ends.
#include <cstdio>

#include "Responder.h"

int main() {
    bench::Responder responder;
    if (!responder.Start()) {
        std::fprintf(stderr, "bench_responder: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening %u\n", static_cast<unsigned>(responder.Port()));
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    responder.Stop();
    return 0;
}
