// The emulator on a pseudo-terminal: a client opens the path as a serial
// port, sends lines (a carriage return is ignored) and reads replies ended
// by a line feed; the line stays up from one client to the next.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "EmulatorHarness.h"
#include "Instrument.h"
#include "PtyServer.h"
#include "Server.h"

namespace varnel::emulator::test {
namespace {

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
        const auto twoLines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n') >= 2; };
        EXPECT_EQ(ReadUntil(fd, twoLines), "QVX M1 LOAD 1.05\n32\n");
        ::close(fd);
    }
    server.RequestStop();
    thread.join();
}

}  // namespace
}  // namespace varnel::emulator::test
