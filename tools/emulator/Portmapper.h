// The portmapper (program 100000, version 2) that tells VXI-11 clients the
// port of the emulator's core channel: its own on TCP and UDP at the
// requested loopback port when it may bind it, else the emulator registers
// the core channel with the portmapper that already runs there: the
// system's rpcbind on its local socket (which takes registrations from any
// local program), or any portmapper by a version 2 SET over UDP. Its own on
// 127.0.0.1 also hears broadcasts to 127.255.255.255 at its port, and
// answers them from 127.0.0.1.
#ifndef VARNEL_TOOLS_EMULATOR_PORTMAPPER_H
#define VARNEL_TOOLS_EMULATOR_PORTMAPPER_H

#include <cstdint>
#include <string>

#include "Rpc.h"

namespace varnel::emulator {

constexpr std::uint32_t kPortmapperProgram = 100000;
constexpr std::uint32_t kPortmapperVersion = 2;

class Portmapper {
public:
    // Binds address:port (port 0: a free one) on TCP and UDP, or registers
    // coreProgram/coreVersion on TCP at corePort with the portmapper already
    // there. Throws std::runtime_error when it can do neither.
    Portmapper(const std::string& address, std::uint16_t port, std::uint32_t coreProgram,
               std::uint32_t coreVersion, std::uint16_t corePort);
    ~Portmapper();  // closes its sockets, or withdraws the registration
    Portmapper(const Portmapper&) = delete;
    Portmapper& operator=(const Portmapper&) = delete;

    bool own() const { return tcpFd_ >= 0; }
    std::uint16_t port() const { return port_; }
    int tcpFd() const { return tcpFd_; }  // listening; -1 when registered elsewhere
    int udpFd() const { return udpFd_; }
    int broadcastFd() const { return broadcastFd_; }  // -1 when there is none

    // The reply record to a portmapper call.
    rpc::Encoder Handle(rpc::Call& call) const;
    // Answers the datagrams waiting on the UDP socket fd (udpFd() or
    // broadcastFd()), from udpFd().
    void ServeDatagrams(int fd) const;

private:
    bool Register(std::uint32_t proc) const;
    bool RegisterLocal(std::uint32_t proc) const;

    std::string address_;
    std::uint16_t port_ = 0;
    std::uint32_t program_, version_;
    std::uint16_t corePort_;
    int tcpFd_ = -1, udpFd_ = -1, broadcastFd_ = -1;
};

}  // namespace varnel::emulator

#endif
