/*
 * Serves, or stands in for, the portmapper that VXI-11 clients ask for the core channel's port.
 * The constructor first tries to own address:port on TCP and then on UDP at the same number, plus
 * a broadcast socket on 127.0.0.1. If the TCP bind fails, it registers the core program with
 * whatever portmapper holds the port. On port 111 that is first rpcbind's local socket (version 3
 * over a stream), otherwise or after that a version 2 SET datagram. own() reports which route was
 * taken, and the destructor undoes that route. On the owning route, the caller passes TCP calls to
 * Handle and readable UDP sockets to ServeDatagrams; only NULL and GETPORT are answered.
 */
#include "Portmapper.h"
#include "LoopbackBroadcast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace varnel::emulator {

namespace {

// Procedure numbers of portmapper version 2, and the protocol numbers it uses for TCP and UDP.
constexpr std::uint32_t kNull = 0, kSet = 1, kUnset = 2, kGetPort = 3;
constexpr std::uint32_t kTcp = 6, kUdp = 17;
// rpcbind's own protocol version, in which it takes registrations on its local socket.
constexpr std::uint32_t kRpcbindVersion = 3;
constexpr std::uint16_t kSystemPort = 111;

// The words of a reply to a registration: xid, reply, accepted, verifier
// (flavour, empty body), success, then the boolean result.
bool Registered(const std::string& record) {
    rpc::Decoder d(record.data(), record.size());
    std::uint32_t w[7];
    // Seven words are always read; a shorter record fails the ok() test rather than reading past
    // its end.
    for (auto& x : w) x = d.U32();
    // Checked: word 1 is a reply, word 2 means accepted, word 5 is success and word 6 is a true
    // result.
    return d.ok() && w[1] == 1 && w[2] == 0 && w[5] == rpc::kSuccess && w[6] == 1;
}

sockaddr_in Address(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Only dotted IPv4 text is accepted, so "localhost" or an IPv6 address throws here.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("VXI-11 needs an IPv4 address to listen on, not " + address);
    return a;
}

// A bound socket, or -1 with errno set.
int Bind(int type, const sockaddr_in& a) {
    // Non-blocking, so ServeDatagrams ends its loop when recvfrom reports that nothing is waiting.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // SO_REUSEADDR only on the stream socket, so a restarted emulator can rebind while old
    // connections linger.
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) < 0)) {
        // close may overwrite errno, and callers build their message from it.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

Portmapper::Portmapper(const std::string& address, std::uint16_t port, std::uint32_t coreProgram,
                       std::uint32_t coreVersion, std::uint16_t corePort)
    : address_(address), port_(port), program_(coreProgram), version_(coreVersion), corePort_(corePort) {
    sockaddr_in a = Address(address, port);
    tcpFd_ = Bind(SOCK_STREAM, a);
    if (tcpFd_ >= 0) {
        socklen_t len = sizeof a;
        // With port 0 the kernel picked a free port. Reading it back lets the UDP socket bind the
        // same number, and port_ reports it.
        getsockname(tcpFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        udpFd_ = Bind(SOCK_DGRAM, a);
        if (udpFd_ < 0) {
            // The reason is captured before close can change errno.
            const std::string why = std::strerror(errno);
            ::close(tcpFd_);
            throw std::runtime_error("cannot bind the portmapper's UDP port " + std::to_string(port_) + ": " + why);
        }
        // Broadcasts are heard only when listening on 127.0.0.1.
        if (address == "127.0.0.1") broadcastFd_ = BindLoopbackBroadcast(port_);
        return;
    }
    const std::string why = std::strerror(errno);
    // An entry left by an emulator that did not stop cleanly is replaced.
    if (port == 0 || (!Register(kSet) && !(Register(kUnset) && Register(kSet))))
        throw std::runtime_error("cannot bind the portmapper's port " + std::to_string(port) + " (" + why +
                                 ") nor register with a portmapper there");
}

// tcpFd_ is at least 0 only on the owning route, where udpFd_ is also open, since the constructor
// throws when the UDP bind fails.
Portmapper::~Portmapper() {
    if (tcpFd_ >= 0) {
        ::close(tcpFd_);
        ::close(udpFd_);
        if (broadcastFd_ >= 0) ::close(broadcastFd_);
    } else {
        // Registered route: the entry is withdrawn, and the result is not checked.
        Register(kUnset);
    }
}

// Sets or withdraws the core channel's entry at the portmapper that holds
// the port, waiting a second at most for its answer.
bool Portmapper::Register(std::uint32_t proc) const {
    // On port 111 rpcbind's local socket is tried first, with UDP as the fallback.
    if (port_ == kSystemPort && RegisterLocal(proc)) return true;
    const sockaddr_in to = Address(address_, port_);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The xid adds proc to a fixed base, so SET and UNSET calls carry different xids.
    rpc::Encoder e = rpc::CallHeader(0x56524E4Cu + proc, kPortmapperProgram, kPortmapperVersion, proc);
    // Mapping arguments: program, version, protocol TCP, and the core port.
    e.U32(program_).U32(version_).U32(kTcp).U32(corePort_);
    bool done = false;
    if (::sendto(fd, e.bytes().data(), e.bytes().size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        // A single datagram received within 1000 ms decides the outcome through Registered.
        if (::poll(&p, 1, 1000) == 1) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            done = n > 0 && Registered(std::string(buf, static_cast<std::size_t>(n)));
        }
    }
    ::close(fd);
    return done;
}

// The same through rpcbind's local socket: SET and UNSET of its version 3
// (program, version, "tcp", the universal address "a.b.c.d.p1.p2", owner).
bool Portmapper::RegisterLocal(std::uint32_t proc) const {
    const sockaddr_in core = Address(address_, corePort_);
    char uaddr[64];
    const auto* ip = reinterpret_cast<const unsigned char*>(&core.sin_addr);
    std::snprintf(uaddr, sizeof uaddr, "%u.%u.%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3], corePort_ >> 8, corePort_ & 0xFFu);
    rpc::Encoder e = rpc::CallHeader(0x56524E4Cu + proc, kPortmapperProgram, kRpcbindVersion, proc);
    // Version 3 arguments: program, version, netid, universal address and owner, each string as
    // XDR opaque.
    e.U32(program_).U32(version_).Opaque("tcp").Opaque(uaddr).Opaque("varnel-emulator");
    // The stream socket needs record marking, so the call is wrapped by Frame.
    const std::string request = rpc::Frame(e.bytes());
    // The paths are tried in order; the first one that confirms the registration ends the search.
    for (const char* path : {"/run/rpcbind.sock", "/var/run/rpcbind.sock"}) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failure to create a socket gives up on both paths.
        if (fd < 0) return false;
        bool done = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            rpc::RecordReader reader(512);
            pollfd p{fd, POLLIN, 0};
            // At most 8 reads, each after a poll of up to a second, until one whole record of at
            // most 512 bytes has arrived.
            for (int i = 0; i < 8 && !reader.HasRecord() && ::poll(&p, 1, 1000) == 1; ++i) {
                char buf[512];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || !reader.Feed(buf, static_cast<std::size_t>(n))) break;
            }
            done = reader.HasRecord() && Registered(reader.Next());
        }
        ::close(fd);
        if (done) return true;
    }
    return false;
}

rpc::Encoder Portmapper::Handle(rpc::Call& call) const {
    // Checks run in order: program, then version, then procedure.
    if (call.prog != kPortmapperProgram) return rpc::AcceptedReply(call.xid, rpc::kProgUnavail);
    if (call.vers != kPortmapperVersion) {
        rpc::Encoder e = rpc::AcceptedReply(call.xid, rpc::kProgMismatch);
        // The mismatch reply gives the lowest and highest supported versions, both 2.
        e.U32(kPortmapperVersion).U32(kPortmapperVersion);
        return e;
    }
    if (call.proc == kNull) {
        // NULL takes no arguments, so any leftover bytes are garbage.
        if (!call.args.done()) return rpc::AcceptedReply(call.xid, rpc::kGarbageArgs);
        return rpc::AcceptedReply(call.xid, rpc::kSuccess);
    }
    if (call.proc != kGetPort) return rpc::AcceptedReply(call.xid, rpc::kProcUnavail);
    const std::uint32_t prog = call.args.U32(), vers = call.args.U32(), prot = call.args.U32();
    // All four mapping words are read so that done() can demand the exact argument length.
    call.args.U32();  // the port field is unused in a query
    if (!call.args.done()) return rpc::AcceptedReply(call.xid, rpc::kGarbageArgs);
    std::uint32_t port = 0;
    // A query for anything unknown gets port 0. The core channel is reported only for TCP.
    if (prog == program_ && vers == version_ && prot == kTcp) port = corePort_;
    // The portmapper reports itself at port_ for both TCP and UDP.
    if (prog == kPortmapperProgram && vers == kPortmapperVersion && (prot == kTcp || prot == kUdp)) port = port_;
    rpc::Encoder e = rpc::AcceptedReply(call.xid, rpc::kSuccess);
    e.U32(port);
    return e;
}

void Portmapper::ServeDatagrams(int fd) const {
    // At most 64 datagrams per call.
    for (int i = 0; i < 64; ++i) {  // bounded: the rest wait for the next turn
        char buf[1024];
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        // Bytes beyond the 1024 of buf are cut off by recvfrom. An empty queue gives -1 and ends
        // the call.
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        const std::string record(buf, static_cast<std::size_t>(n));
        rpc::Call call;
        rpc::Encoder reply;
        switch (rpc::ParseCall(record, call)) {
            case rpc::Header::Malformed: continue;  // no reply to what is not a call
            // The xid was read before the version check, so the denial carries the caller's xid.
            case rpc::Header::WrongRpcVersion: reply = rpc::RpcMismatchReply(call.xid); break;
            case rpc::Header::Ok: reply = Handle(call); break;
        }
        ::sendto(udpFd_, reply.bytes().data(), reply.bytes().size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

}  // namespace varnel::emulator
