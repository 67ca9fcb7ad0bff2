// Winsock 2 sockets for Socket.h. Sockets stay non-blocking and every wait
// is a WSAPoll: a receive time-out (SO_RCVTIMEO) would leave a Winsock socket
// in an undefined state. There is no MSG_NOSIGNAL (Windows raises no signal)
// and no POLLRDHUP (a peek tells a closed peer from waiting data).
#include "Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>

#include <chrono>

namespace varnel::visa::net {

namespace {

// Through unsigned int, so a handle stored as a negative int by Connect comes back with its 32
// bits unchanged rather than sign-extended.
SOCKET Sock(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }

Err Kind(int e) {
    // Winsock has one would-block code; it is what a receive or send on these always non-blocking
    // sockets reports when nothing is ready.
    if (e == WSAEWOULDBLOCK) return Err::WouldBlock;
    if (e == WSAEINTR) return Err::Interrupted;
    return Err::Other;
}

// Winsock is started once per process, on the first connection, and left
// running: other libraries of the process may use it until it exits.
bool Started() {
    // A function-local static is initialised once even with concurrent first calls; when
    // WSAStartup fails, every later call sees false and Connect fails with VI_ERROR_SYSTEM_ERROR.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

using Clock = std::chrono::steady_clock;

int LeftMs(ViUInt32 timeout, Clock::time_point start) {
    if (timeout == VI_TMO_INFINITE) return -1;
    const long long spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long long left = static_cast<long long>(timeout) - spent;
    // Same rules as the POSIX version: 0 once spent, -1 for VI_TMO_INFINITE, capped at INT_MAX.
    return left > 0 ? static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left) : 0;
}

// Waits for a non-blocking connect to finish: 0 connected, WSAETIMEDOUT when
// the time ran out, else the connection's error. select() reports a refused
// connection in its exception set on every Windows version.
int WaitConnected(SOCKET s, ViUInt32 timeout, Clock::time_point start) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const int ms = LeftMs(timeout, start);
    // Example: 1500 ms gives 1 s and 500000 µs. With ms -1 the values are not used, since a null
    // timeval makes select wait without bound.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores select's first argument. There is no retry loop, so a failed select ends
    // this candidate with its error.
    const int r = select(0, nullptr, &writable, &failed, ms < 0 ? nullptr : &tv);
    if (r < 0) return WSAGetLastError();
    if (r == 0) return WSAETIMEDOUT;
    int err = 0;
    int len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return WSAGetLastError();
    // A socket in the exception set with no pending error still counts as refused, so it is never
    // taken for a connection.
    if (err == 0 && FD_ISSET(s, &failed)) err = WSAECONNREFUSED;
    return err;
}

}  // namespace

long Receive(int fd, void* buf, std::size_t n, bool, Err& err) {
    // Winsock lengths are int, so n is capped at INT_MAX; a receive may return fewer bytes anyway.
    // The wait flag has no effect because the socket is non-blocking and callers wait with
    // WaitReady.
    const int k = recv(Sock(fd), static_cast<char*>(buf), n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n), 0);
    if (k == SOCKET_ERROR) {
        err = Kind(WSAGetLastError());
        return -1;
    }
    return k;
}

long Send(int fd, const void* buf, std::size_t n, bool, Err& err) {
    // Same INT_MAX cap as Receive; any shortfall shows in the returned count, which the caller
    // must check.
    const int k = send(Sock(fd), static_cast<const char*>(buf), n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n), 0);
    if (k == SOCKET_ERROR) {
        err = Kind(WSAGetLastError());
        return -1;
    }
    return k;
}

int WaitReady(int fd, bool forWrite, int ms) {
    WSAPOLLFD p{};
    p.fd = Sock(fd);
    p.events = forWrite ? POLLWRNORM : POLLRDNORM;
    const int r = WSAPoll(&p, 1, ms);
    // As on POSIX, any revents, including POLLHUP or POLLERR, counts as ready, so the next call
    // meets the condition itself.
    return r < 0 ? -1 : p.revents != 0 ? 1 : 0;
}

bool PeerClosed(int fd) {
    WSAPOLLFD p{};
    p.fd = Sock(fd);
    p.events = POLLRDNORM;
    // Nothing readable and no hang-up means the peer is taken to be still open.
    if (WSAPoll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    // Readable: waiting data, or the end of the stream, which a peek of one
    // byte tells apart without taking any input.
    char c;
    const int k = recv(p.fd, &c, 1, MSG_PEEK);
    // A peek of 0 bytes is an orderly close; an error other than would-block, such as a reset,
    // also counts as closed. Waiting data gives false.
    return k == 0 || (k == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

// Nothing to set: with kTimedBlockingCalls false every wait is a WSAPoll bounded by the time left.
void SetTimeouts(int, ViUInt32) {}

void Shutdown(int fd) { ::shutdown(Sock(fd), SD_BOTH); }

void Close(int fd) { ::closesocket(Sock(fd)); }

ViStatus Connect(const ResourceName& name, ViUInt32 timeout, int& fdOut, std::string& peerAddress) {
    fdOut = -1;
    // Winsock must be started before getaddrinfo or any socket call.
    if (!Started()) return VI_ERROR_SYSTEM_ERROR;
    const Clock::time_point start = Clock::now();
    addrinfo hints{};
    hints.ai_family = name.ipv6Literal ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    if (name.ipv6Literal || IsIpv4Address(name.host.c_str())) hints.ai_flags |= AI_NUMERICHOST;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(name.port);
    const int gai = getaddrinfo(name.host.c_str(), port.c_str(), &hints, &list);
    if (gai != 0) return gai == EAI_MEMORY ? VI_ERROR_ALLOC : VI_ERROR_RSRC_NFOUND;
    ViStatus result = VI_ERROR_RSRC_NFOUND;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket, as
        // SOCK_CLOEXEC does on POSIX.
        const SOCKET s = WSASocketW(a->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            const int e = WSAGetLastError();
            result = (e == WSAEMFILE || e == WSAENOBUFS) ? VI_ERROR_ALLOC : VI_ERROR_SYSTEM_ERROR;
            continue;
        }
        u_long nonBlocking = 1;
        // Non-blocking before connect, so that WaitConnected can bound it; the socket is never
        // switched back. If the switch fails, connect is skipped and the candidate is dropped.
        int err = ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : WSAGetLastError();
        if (err == 0 && connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = WSAGetLastError();
            // A non-blocking Winsock connect normally reports WSAEWOULDBLOCK while it goes on in
            // the background.
            if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS) err = WaitConnected(s, timeout, start);
        }
        if (err != 0) {
            closesocket(s);
            // As on POSIX, a time-out replaces the result, while other errors keep the earlier
            // result, VI_ERROR_RSRC_NFOUND at first.
            if (err == WSAETIMEDOUT) result = VI_ERROR_TMO;
            continue;
        }
        const BOOL one = TRUE;
        // TCP_NODELAY on by default, as on POSIX.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        char text[INET6_ADDRSTRLEN] = "";
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        else if (a->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
        peerAddress = text;
        // Handles fit in 32 bits, so the int keeps the value and Sock restores it.
        fdOut = static_cast<int>(s);
        result = VI_SUCCESS;
        break;
    }
    freeaddrinfo(list);
    return result;
}

bool IsIpv4Address(const char* text) {
    // Winsock's inet_pton needs the library started, which this may be the first call to do, even
    // before any connection.
    Started();
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1;
}

bool IsIpv6Address(const char* text) {
    Started();
    in6_addr a;
    return inet_pton(AF_INET6, text, &a) == 1;
}

bool SetOption(int fd, Option option, bool on) {
    const BOOL value = on ? TRUE : FALSE;
    const char* raw = reinterpret_cast<const char*>(&value);
    const SOCKET s = Sock(fd);
    return option == Option::NoDelay ? setsockopt(s, IPPROTO_TCP, TCP_NODELAY, raw, sizeof value) == 0
                                     : setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, raw, sizeof value) == 0;
}

// Each interface's address with the host part set, from the interface list
// Winsock gives (its own broadcast field is always 255.255.255.255).
std::vector<std::string> BroadcastAddresses() {
    std::vector<std::string> out;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return out;
    INTERFACE_INFO list[64];
    DWORD bytes = 0;
    // At most 64 interfaces are read; bytes holds how many bytes of entries Winsock filled in,
    // from which the loop takes the count.
    if (WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &bytes, nullptr, nullptr) == 0) {
        for (DWORD i = 0; i < bytes / sizeof list[0]; ++i) {
            const INTERFACE_INFO& info = list[i];
            if ((info.iiFlags & IFF_UP) == 0 || (info.iiFlags & IFF_BROADCAST) == 0) continue;
            if (info.iiAddress.Address.sa_family != AF_INET) continue;
            in_addr b = info.iiAddress.AddressIn.sin_addr;
            b.s_addr |= ~info.iiNetmask.AddressIn.sin_addr.s_addr;
            char text[INET_ADDRSTRLEN] = "";
            if (inet_ntop(AF_INET, &b, text, sizeof text) == nullptr) continue;
            bool seen = false;
            for (const std::string& o : out) seen = seen || o == text;
            // Duplicates dropped by a linear scan, as on POSIX.
            if (!seen) out.push_back(text);
        }
    }
    closesocket(s);
    return out;
}

bool BroadcastQuery(const std::vector<std::string>& addresses, std::uint16_t port, const unsigned char* msg,
                    std::size_t n, int ms, std::size_t maxReplies, std::vector<Datagram>& replies) {
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return false;
    u_long nonBlocking = 1;
    // Non-blocking, so a recvfrom after a spurious wake-up returns WSAEWOULDBLOCK instead of
    // blocking past the window.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&one), sizeof one);
    bool sent = false;
    for (const std::string& a : addresses) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (inet_pton(AF_INET, a.c_str(), &to.sin_addr) != 1) continue;
        // As on POSIX, sendto comes before || sent so each address gets its datagram; sent means
        // at least one went out whole.
        sent = sendto(s, reinterpret_cast<const char*>(msg), static_cast<int>(n), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<int>(n) ||
               sent;
    }
    const Clock::time_point start = Clock::now();
    while (sent && replies.size() < maxReplies) {
        const int left = LeftMs(static_cast<ViUInt32>(ms), start);
        if (left == 0) break;
        WSAPOLLFD p{s, POLLRDNORM, 0};
        // A poll failure ends the gathering just as the window running out does; what was gathered
        // stays in replies.
        if (WSAPoll(&p, 1, left) <= 0) break;
        char buf[1024];
        sockaddr_in from{};
        int len = sizeof from;
        const int k = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (k < 0) {
            const int e = WSAGetLastError();
            // A port unreachable from an earlier datagram shows as a reset.
            if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEMSGSIZE) continue;
            break;
        }
        if (from.sin_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // k is never negative here, so buf + k bounds exactly the bytes received.
        replies.push_back(Datagram{text, std::vector<unsigned char>(buf, buf + k)});
    }
    closesocket(s);
    // True even when no reply came; replies tells how many answered within ms.
    return sent;
}

}  // namespace varnel::visa::net
