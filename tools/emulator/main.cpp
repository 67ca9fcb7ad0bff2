// varnel-emulator: a QVX electronic load on a TCP socket, and with --vxi11
// and --pty on those transports too (see README.md, "The emulator"). Stops
// on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "Options.h"
#include "PtyServer.h"
#include "Vxi11Server.h"

namespace {

// Raw pointers that the signal handler reads to reach the servers. They are set only once both
// servers are built and reset to null before those servers go out of scope, so a signal outside
// that window does nothing.
varnel::emulator::Server* g_server = nullptr;
varnel::emulator::Vxi11Server* g_vxi11 = nullptr;

extern "C" void OnSignal(int) {
    if (g_server) g_server->RequestStop();
    if (g_vxi11) g_vxi11->RequestStop();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnel::emulator;
    CommandLine cl;
    std::string error;
    // Skips argv[0]. On a parse error, the message and the usage go to stderr and the exit code is
    // 2.
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        std::cerr << "varnel-emulator: " << error << "\n" << Usage();
        return 2;
    }
    if (cl.help) {
        std::cout << Usage();
        return 0;
    }
    // Transcript lines go to stderr, so stdout keeps only the listening lines.
    if (cl.transcript)
        cl.server.transcript = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    try {
        Instrument instrument(cl.instrument);
        Server server(cl.server, instrument);
        std::unique_ptr<Vxi11Server> vxi11;
        std::unique_ptr<PtyServer> pty;
        if (cl.vxi11) {
            Vxi11Options o;
            // The VXI-11 channels listen on the instrument's address.
            o.listen = cl.instrument.address;
            o.portmapperPort = cl.portmapperPort;
            vxi11 = std::make_unique<Vxi11Server>(o, server);
        }
        if (cl.pty) pty = std::make_unique<PtyServer>(server);
        g_server = &server;
        g_vxi11 = vxi11.get();
        // The handlers are installed only after every server is built, so a signal during binding
        // still gets the default action.
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        std::printf("listening %s\n", server.endpoint().c_str());
        if (vxi11)
            std::printf("vxi11 %s portmapper %u%s core %u abort %u\n", cl.instrument.address.c_str(),
                        vxi11->portmapperPort(), vxi11->ownPortmapper() ? "" : " (rpcbind)", vxi11->corePort(),
                        vxi11->abortPort());
        if (pty) std::printf("pty %s\n", pty->path().c_str());
        // Flushes the endpoints before serving blocks, so a reader on a pipe sees them at once.
        std::fflush(stdout);
        std::thread vxi11Thread;
        if (vxi11) vxi11Thread = std::thread([&] { vxi11->Run(); });
        server.Run();
        // server.Run returns on stop; the VXI-11 thread is stopped and joined before the server
        // and instrument it uses are destroyed.
        if (vxi11) {
            vxi11->RequestStop();
            vxi11Thread.join();
        }
        g_server = nullptr;
        g_vxi11 = nullptr;
        std::fprintf(stderr, "varnel-emulator: stopped after %llu command lines, %llu ignored\n",
                     static_cast<unsigned long long>(server.linesReceived()),
                     static_cast<unsigned long long>(instrument.UnknownCount()));
    } catch (const std::exception& e) {
        std::cerr << "varnel-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
