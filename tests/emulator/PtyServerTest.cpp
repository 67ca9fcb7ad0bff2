// The emulator on a pseudo-terminal: a client opens the path as a serial
// port, sends lines (a carriage return is ignored) and reads replies ended
// by a line feed; the line stays up from one client to the next.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "Instrument.h"
#include "PtyServer.h"
#include "Server.h"

namespace varnel::emulator::test {
namespace {

// What arrives until it holds this many line feeds, waiting at most 3 s.
std::string ReadLines(int fd, int lines) {
    std::string s;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::count(s.begin(), s.end(), '\n') < lines && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c[256];
        const ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0) break;
        s.append(c, static_cast<std::size_t>(n));
    }
    return s;
}

TEST(PtyServer, ServesEachClientThatOpensThePathInTurn) {
    Instrument instrument{InstrumentOptions{}};
    ServerOptions o;
    o.port = 0;
    Server server(o, instrument);
    PtyServer pty(server);
    std::thread thread([&] { server.Run(); });
    for (int client = 0; client < 2; ++client) {
        SCOPED_TRACE(client);
        const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw: no echo of what the client sends
        const std::string query = "*IDN?\r\nNOT A COMMAND\n*ESR?\n";
        ASSERT_EQ(::write(fd, query.data(), query.size()), static_cast<ssize_t>(query.size()));
        EXPECT_EQ(ReadLines(fd, 2), "QVX M1 LOAD 1.05\n32\n");
        ::close(fd);
    }
    server.RequestStop();
    thread.join();
}

}  // namespace
}  // namespace varnel::emulator::test
