// POSIX sockets for Socket.h.
#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace varnel::visa::net {

namespace {

// EAGAIN and EWOULDBLOCK may be one value or two; either way both come out as WouldBlock, so
// callers can treat a drained non-blocking socket alike on every system.
Err Kind(int e) {
    if (e == EAGAIN || e == EWOULDBLOCK) return Err::WouldBlock;
    if (e == EINTR) return Err::Interrupted;
    return Err::Other;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left of timeout after start, -1 for no bound.
int LeftMs(ViUInt32 timeout, Clock::time_point start) {
    // poll takes -1 as no bound, so VI_TMO_INFINITE maps straight through.
    if (timeout == VI_TMO_INFINITE) return -1;
    const long long spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long long left = static_cast<long long>(timeout) - spent;
    // Never negative once the time is spent, and capped to fit poll's int. Example: timeout 2000
    // with 500 ms spent gives 1500; 2600 ms spent gives 0.
    return left > 0 ? static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left) : 0;
}

// Waits for a non-blocking connect to finish: 0 connected, else an errno
// value (ETIMEDOUT when the time ran out).
int WaitConnected(int fd, ViUInt32 timeout, Clock::time_point start) {
    // Loops only to retry after a signal; the time left is recomputed from the shared start on
    // each pass, so retries never stretch the bound.
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, LeftMs(timeout, start));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        // POLLOUT comes both when the connect succeeds and when it fails; SO_ERROR below tells
        // which, 0 meaning connected.
        if (r == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
        return err;
    }
}

}  // namespace

long Receive(int fd, void* buf, std::size_t n, bool wait, Err& err) {
    // MSG_DONTWAIT makes this one call non-blocking while the socket itself stays blocking for
    // waits bounded by SO_RCVTIMEO.
    const ssize_t k = recv(fd, buf, n, wait ? 0 : MSG_DONTWAIT);
    if (k < 0) err = Kind(errno);
    return static_cast<long>(k);
}

long Send(int fd, const void* buf, std::size_t n, bool wait, Err& err) {
    // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; it fails with an error
    // instead.
    const ssize_t k = send(fd, buf, n, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (k < 0) err = Kind(errno);
    return static_cast<long>(k);
}

int WaitReady(int fd, bool forWrite, int ms) {
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // Any revents, including POLLERR or POLLHUP, counts as ready, so the caller's next Receive or
    // Send meets the error or end of stream itself.
    return poll(&p, 1, ms) < 0 ? -1 : p.revents != 0 ? 1 : 0;
}

bool PeerClosed(int fd) {
    // POLLRDHUP reports a peer that shut down its sending side even while unread data still waits,
    // without taking that data.
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void SetTimeouts(int fd, ViUInt32 timeout) {
    timeval tv{};
    // Both VI_TMO_INFINITE and VI_TMO_IMMEDIATE leave a zero timeval, which the system takes as no
    // bound. Example: 2500 ms gives 2 s and 500000 µs.
    if (timeout != VI_TMO_INFINITE && timeout != VI_TMO_IMMEDIATE) {
        tv.tv_sec = static_cast<time_t>(timeout / 1000);
        tv.tv_usec = static_cast<suseconds_t>((timeout % 1000) * 1000);
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void Shutdown(int fd) { ::shutdown(fd, SHUT_RDWR); }

void Close(int fd) { ::close(fd); }

ViStatus Connect(const ResourceName& name, ViUInt32 timeout, int& fdOut, std::string& peerAddress) {
    fdOut = -1;
    const Clock::time_point start = Clock::now();
    addrinfo hints{};
    // An IPv6 literal is resolved as IPv6 only; any other host may yield IPv4 and IPv6 addresses,
    // tried in the order getaddrinfo gives.
    hints.ai_family = name.ipv6Literal ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    // Numeric hosts skip the name lookup, so a literal address never waits on DNS.
    if (name.ipv6Literal || IsIpv4Address(name.host.c_str())) hints.ai_flags |= AI_NUMERICHOST;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(name.port);
    const int gai = getaddrinfo(name.host.c_str(), port.c_str(), &hints, &list);
    if (gai != 0) return gai == EAI_MEMORY ? VI_ERROR_ALLOC : VI_ERROR_RSRC_NFOUND;
    // Holds the last failure seen: a time-out or a lack of sockets outranks the default, so the
    // caller learns why the final candidate failed.
    ViStatus result = VI_ERROR_RSRC_NFOUND;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // Non-blocking only for the connect, so that WaitConnected can bound it; every candidate
        // shares the one start time, so the whole call stays within timeout.
        const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
        if (fd < 0) {
            result = (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ? VI_ERROR_ALLOC
                                                                                                 : VI_ERROR_SYSTEM_ERROR;
            continue;
        }
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) < 0) {
            err = errno;
            // After EINTR the connect goes on in the background, so it is waited for just like
            // EINPROGRESS.
            if (err == EINPROGRESS || err == EINTR) err = WaitConnected(fd, timeout, start);
        }
        if (err != 0) {
            ::close(fd);
            if (err == ETIMEDOUT) result = VI_ERROR_TMO;
            continue;
        }
        const int flags = fcntl(fd, F_GETFL);
        // Back to blocking so later receives and sends can be bounded by SO_RCVTIMEO and
        // SO_SNDTIMEO (kTimedBlockingCalls).
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        const int one = 1;
        // Small instrument commands go out at once rather than waiting to be coalesced; SetOption
        // can switch this off later.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char text[INET6_ADDRSTRLEN] = "";
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        else if (a->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
        peerAddress = text;
        fdOut = fd;
        result = VI_SUCCESS;
        break;
    }
    freeaddrinfo(list);
    return result;
}

bool IsIpv4Address(const char* text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1;
}

bool IsIpv6Address(const char* text) {
    in6_addr a;
    return inet_pton(AF_INET6, text, &a) == 1;
}

bool SetOption(int fd, Option option, bool on) {
    const int value = on ? 1 : 0;
    return option == Option::NoDelay ? setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0
                                     : setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) == 0;
}

std::vector<std::string> BroadcastAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_BROADCAST) == 0 || a->ifa_broadaddr == nullptr) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_broadaddr)->sin_addr, text, sizeof text);
        bool seen = false;
        // A linear scan drops duplicates, since two interfaces may share a broadcast address.
        for (const std::string& b : out) seen = seen || b == text;
        // An empty text (inet_ntop failed) is skipped.
        if (!seen && text[0] != '\0') out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}

bool BroadcastQuery(const std::vector<std::string>& addresses, std::uint16_t port, const unsigned char* msg,
                    std::size_t n, int ms, std::size_t maxReplies, std::vector<Datagram>& replies) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (fd < 0) return false;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    bool sent = false;
    for (const std::string& a : addresses) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (inet_pton(AF_INET, a.c_str(), &to.sin_addr) != 1) continue;
        // sendto comes before the || so every address is still sent to after one success; sent is
        // true when at least one datagram went out whole.
        sent = sendto(fd, msg, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(n) || sent;
    }
    // The reply window starts after all sends, not at the call's start.
    const Clock::time_point start = Clock::now();
    while (sent && replies.size() < maxReplies) {
        const int left = LeftMs(static_cast<ViUInt32>(ms), start);
        // Stops once the window is spent; 0 would otherwise make poll return at once in a busy
        // loop.
        if (left == 0) break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        unsigned char buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t k = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (k < 0) {
            // ECONNREFUSED here reports an earlier datagram that no one took, not this socket's
            // failure, so the wait goes on.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        if (from.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // Replies longer than the 1024-byte buffer keep only their first 1024 bytes.
        replies.push_back(Datagram{text, std::vector<unsigned char>(buf, buf + k)});
    }
    ::close(fd);
    return sent;
}

}  // namespace varnel::visa::net
