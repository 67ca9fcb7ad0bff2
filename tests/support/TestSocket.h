// The few socket calls of the fake instrument, on POSIX sockets or Winsock 2
// (TestSocketPosix.cpp or TestSocketWindows.cpp). Sockets are ints, -1 for
// none, and always non-blocking.
#ifndef VARNEL_TESTS_SUPPORT_TEST_SOCKET_H
#define VARNEL_TESTS_SUPPORT_TEST_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::test::sock {

// A listening socket on 127.0.0.1 with a free port; -1 on failure.
int ListenLoopback(std::uint16_t& port);
// An accepted connection (TCP_NODELAY), or -1 when none waits.
int Accept(int listenFd);
// Count, 0 at the end of the stream, -1 on failure; wouldBlock tells a
// failure that only means "not now".
long Receive(int fd, void* buf, std::size_t n, bool& wouldBlock);
long Send(int fd, const void* buf, std::size_t n, bool& wouldBlock);
// Holds back partial segments, so that a reply and the FIN after it leave
// together (where the system can; elsewhere nothing).
void Cork(int fd);
void ShutdownWrite(int fd);
void Close(int fd);

// A wake-up another thread can raise and a poll can wait for.
struct Waker {
    int fd = -1;    // what the poll waits on
    int peer = -1;  // what Raise writes to (may equal fd)
};
bool MakeWaker(Waker& w);
void Raise(const Waker& w);
void Drain(const Waker& w);
void CloseWaker(Waker& w);

struct PollItem {
    int fd;
    bool wantWrite;
    bool readable = false;  // input, the end of the stream or an error
    bool writable = false;
};
// Waits up to timeoutMs (-1: no bound); the count of ready items, -1 on error.
int Poll(std::vector<PollItem>& items, int timeoutMs);

}  // namespace varnel::test::sock

#endif
