/*
 * Opens a non-blocking UDP socket bound to the loopback broadcast address at the given port,
 * closing the descriptor and returning -1 if binding fails.
 */
#include "LoopbackBroadcast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel::emulator {

int BindLoopbackBroadcast(std::uint16_t port) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7FFFFFFFu);  // 127.255.255.255
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace varnel::emulator
