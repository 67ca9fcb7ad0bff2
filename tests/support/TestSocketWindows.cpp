/*
 * Winsock 2 forms of the same calls. Winsock is started once per process on first use, sockets are
 * made non-blocking with ioctlsocket, and the waker is a UDP socket connected to itself.
 */
#include "TestSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace varnel::test::sock {

namespace {

// Descriptors travel as int; the cast through unsigned int brings back the SOCKET value that was
// narrowed when it was handed out.
SOCKET S(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }

void Start() {
    // A function-local static runs WSAStartup once, even with several threads; its result is not
    // checked, so a failure shows up as a failed socket call.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

void NonBlocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

int ListenLoopback(std::uint16_t& port) {
    Start();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system choose; getsockname reads it back.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
        closesocket(s);
        return -1;
    }
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    NonBlocking(s);
    return static_cast<int>(s);
}

int Accept(int listenFd) {
    const SOCKET s = ::accept(S(listenFd), nullptr, nullptr);
    if (s == INVALID_SOCKET) return -1;
    NonBlocking(s);
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<int>(s);
}

long Receive(int fd, void* buf, std::size_t n, bool& wouldBlock) {
    const int k = ::recv(S(fd), static_cast<char*>(buf), static_cast<int>(n), 0);
    // Only WSAEWOULDBLOCK means "not now"; any other error makes the caller drop the connection.
    wouldBlock = k == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    return k;
}

long Send(int fd, const void* buf, std::size_t n, bool& wouldBlock) {
    const int k = ::send(S(fd), static_cast<const char*>(buf), static_cast<int>(n), 0);
    wouldBlock = k == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    return k;
}

// Winsock has no form of TCP_CORK, so a reply and its FIN may leave in separate segments.
void Cork(int) {}

void ShutdownWrite(int fd) { ::shutdown(S(fd), SD_SEND); }

void Close(int fd) { closesocket(S(fd)); }

// A UDP socket on the loopback that sends itself a datagram.
bool MakeWaker(Waker& w) {
    Start();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // Binding to port 0, reading back the chosen port and connecting to it makes a send on this
    // socket land in its own receive queue.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return false;
    }
    NonBlocking(s);
    w.fd = w.peer = static_cast<int>(s);
    return true;
}

void Raise(const Waker& w) {
    const char one = 1;
    ::send(S(w.peer), &one, 1, 0);
}

void Drain(const Waker& w) {
    char buf[64];
    // Each Raise queues a one-byte datagram; reading stops when the queue is empty or after 1024
    // reads, so one Drain clears many raises.
    for (int i = 0; i < 1024 && ::recv(S(w.fd), buf, sizeof buf, 0) > 0; ++i) {
    }
}

void CloseWaker(Waker& w) {
    if (w.fd >= 0) closesocket(S(w.fd));
    w.fd = w.peer = -1;
}

int Poll(std::vector<PollItem>& items, int timeoutMs) {
    std::vector<WSAPOLLFD> fds(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        fds[k].fd = S(items[k].fd);
        fds[k].events = static_cast<SHORT>(POLLRDNORM | (items[k].wantWrite ? POLLWRNORM : 0));
    }
    const int r = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    // WSAPoll has no interrupted case, so any failure ends the server loop.
    if (r < 0) return -1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].readable = (fds[k].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
        items[k].writable = (fds[k].revents & POLLWRNORM) != 0;
    }
    return r;
}

}  // namespace varnel::test::sock
