/*
 * POSIX forms of the fake instrument's socket calls. Every socket is non-blocking and
 * close-on-exec, interrupted calls are reported as "not now", and the waker is a single eventfd.
 */
#include "TestSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace varnel::test::sock {

int ListenLoopback(std::uint16_t& port) {
    // Binding with port 0 from the zeroed address lets the system pick a free port, which
    // getsockname reads back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 16) < 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int Accept(int listenFd) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

long Receive(int fd, void* buf, std::size_t n, bool& wouldBlock) {
    const ssize_t k = ::recv(fd, buf, n, 0);
    // EINTR counts as would-block, so the caller simply tries again on its next round.
    wouldBlock = k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return static_cast<long>(k);
}

long Send(int fd, const void* buf, std::size_t n, bool& wouldBlock) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    const ssize_t k = ::send(fd, buf, n, MSG_NOSIGNAL);
    wouldBlock = k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return static_cast<long>(k);
}

void Cork(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
}

void ShutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

void Close(int fd) { ::close(fd); }

bool MakeWaker(Waker& w) {
    // One eventfd serves as both ends: Raise adds to its counter, and Drain's read returns the
    // counter and resets it to zero.
    w.fd = w.peer = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return w.fd >= 0;
}

void Raise(const Waker& w) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(w.peer, &one, sizeof one);
}

void Drain(const Waker& w) {
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(w.fd, &v, sizeof v);
}

void CloseWaker(Waker& w) {
    if (w.fd >= 0) ::close(w.fd);
    w.fd = w.peer = -1;
}

int Poll(std::vector<PollItem>& items, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(items.size());
    for (const PollItem& i : items)
        fds.push_back({i.fd, static_cast<short>(POLLIN | (i.wantWrite ? POLLOUT : 0)), 0});
    const int r = ::poll(fds.data(), fds.size(), timeoutMs);
    // An interrupted poll looks like a timeout to the caller.
    if (r < 0) return errno == EINTR ? 0 : -1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Hang-up and error count as readable, so the following Receive reports the end or the
        // failure and the connection is dropped.
        items[k].readable = (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        items[k].writable = (fds[k].revents & POLLOUT) != 0;
    }
    return r;
}

}  // namespace varnel::test::sock
