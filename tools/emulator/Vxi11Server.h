// The emulator as a VXI-11 instrument: the core channel (links, writes,
// reads, status byte, clear, trigger, locks) and the abort channel, with
// the portmapper that names the core channel's port. One thread serves
// them all; the instrument, its reply faults and the transcript are the
// socket server's (Server::Serve).
#ifndef VARNEL_TOOLS_EMULATOR_VXI11SERVER_H
#define VARNEL_TOOLS_EMULATOR_VXI11SERVER_H

#include <cstdint>
#include <memory>
#include <string>

#include "Server.h"

namespace varnel::emulator {

// The largest device_write data the core channel takes (its maxRecvSize).
constexpr std::uint32_t kVxi11MaxRecvSize = 65536;

struct Vxi11Options {
    std::string listen = "127.0.0.1";  // IPv4 address of every channel
    std::uint16_t portmapperPort = 111;  // 0: a free port (tests)
    std::string device = "inst0";      // the device name create_link accepts
};

class Vxi11Server {
public:
    // Binds the channels and the portmapper (or registers with the one
    // running); throws std::runtime_error with the reason on failure.
    Vxi11Server(const Vxi11Options& options, Server& server);
    ~Vxi11Server();
    Vxi11Server(const Vxi11Server&) = delete;
    Vxi11Server& operator=(const Vxi11Server&) = delete;

    std::uint16_t corePort() const;
    std::uint16_t abortPort() const;
    std::uint16_t portmapperPort() const;
    bool ownPortmapper() const;

    // Serves until RequestStop; closes every connection before it returns.
    void Run();
    // Safe from any thread and from a signal handler.
    void RequestStop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::emulator

#endif
