// The varnel-emulator program: its command line, the "listening" line that
// comes first on standard output, the transcript on standard error, and a
// clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EmulatorHarness.h"
#include "Vxi11Server.h"
#include "Options.h"

namespace varnel::emulator::test {
namespace {

// One refused command line: args are the words after the program name, and message is a substring
// the error must contain.
struct BadCommandLine {
    std::vector<std::string> args;
    std::string message;  // part of the error
};

// Lets gtest print a failing case as its arguments separated by spaces.
std::ostream& operator<<(std::ostream& os, const BadCommandLine& c) {
    for (const std::string& a : c.args) os << a << ' ';
    return os;
}

class CommandLineError : public ::testing::TestWithParam<BadCommandLine> {};

// Checks both the false return and that error names the reason; the full error is streamed if the
// second check fails.
TEST_P(CommandLineError, IsRefusedWithItsReason) {
    CommandLine cl;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(GetParam().args, cl, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// One rule per row: out-of-range ports (65536 and -1), a missing value, values of the wrong form
// or range, a flag given a value (the value is then a stray positional word), an unknown option,
// and a bare positional argument.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineError,
    ::testing::Values(BadCommandLine{{"--port", "65536"}, "bad value for --port"},
                      BadCommandLine{{"--port", "-1"}, "bad value for --port"},
                      BadCommandLine{{"--port"}, "--port needs a value"},
                      BadCommandLine{{"--model", "M9"}, "bad value for --model"},
                      BadCommandLine{{"--serial", "two words"}, "bad value for --serial"},
                      BadCommandLine{{"--firmware", ""}, "bad value for --firmware"},
                      BadCommandLine{{"--speed", "0"}, "bad value for --speed"},
                      BadCommandLine{{"--speed", "fast"}, "bad value for --speed"},
                      BadCommandLine{{"--source-voltage", "-5"}, "bad value for --source-voltage"},
                      BadCommandLine{{"--latency", "1.5"}, "bad value for --latency"},
                      BadCommandLine{{"--fail-close-after", "0"}, "bad value for --fail-close-after"},
                      BadCommandLine{{"--fail-long-reply", "99999999999"}, "bad value for --fail-long-reply"},
                      BadCommandLine{{"--vxi11-portmapper-port", "65536"}, "bad value for --vxi11-portmapper-port"},
                      BadCommandLine{{"--vxi11", "1"}, "unexpected argument: 1"},
                      BadCommandLine{{"--bogus"}, "unknown option: --bogus"},
                      BadCommandLine{{"5025"}, "unexpected argument: 5025"}));

// Parses one line holding each kind of option and checks where each value lands. "QVX M3" is
// stored as "M3", "1e3" parses to 1000, and repeated --fail-no-reply values accumulate in order.
TEST(CommandLineOptions, ReachTheInstrumentAndTheServer) {
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--model", "QVX M3", "--port", "0", "--speed", "1e3", "--fail-no-reply", "MV",
                                  "--fail-no-reply", "V", "--transcript", "--listen", "::1", "--pty", "--vxi11",
                                  "--vxi11-portmapper-port", "0"},
                                 cl, error))
        << error;
    EXPECT_EQ(cl.instrument.model, "M3");
    EXPECT_EQ(cl.server.port, 0);
    EXPECT_EQ(cl.server.speed, 1e3);
    EXPECT_EQ(cl.server.failNoReply, (std::vector<std::string>{"MV", "V"}));
    EXPECT_TRUE(cl.transcript);
    EXPECT_TRUE(cl.pty);
    EXPECT_TRUE(cl.vxi11);
    EXPECT_EQ(cl.portmapperPort, 0);
    // The --listen value is checked on the instrument's address.
    EXPECT_EQ(cl.instrument.address, "::1");
}

// The errors come from the constructors themselves, before Run is ever called.
TEST(CommandLineOptions, AnAddressThatIsNotOneIsRefusedByTheServer) {
    ServerOptions o;
    o.listen = "not-an-address";
    o.port = 0;
    Instrument instrument{InstrumentOptions{}};
    EXPECT_THROW(Server(o, instrument), std::runtime_error);
    o.listen = "::1";  // the socket takes IPv6; VXI-11 here is IPv4 only
    Server server(o, instrument);
    Vxi11Options v;
    v.listen = "::1";
    v.portmapperPort = 0;
    EXPECT_THROW(Vxi11Server(v, server), std::runtime_error);
}

// Waits for the child to end, at most 10 s (then kills it); its wait status.
int Reap(pid_t pid) {
    int status = 0;
    // 1000 checks 10 ms apart make the 10 s bound; WNOHANG keeps each check from blocking.
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // -1 is not a status waitpid reports for an exit, and WIFEXITED is false for it, so the
    // caller's exit check fails after a forced kill.
    return -1;
}

TEST(Program, PrintsItsPortFirstServesAndStopsOnSigterm) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends from surviving exec. dup2 places copies without that flag on
    // descriptors 1 and 2, so the program still writes to the pipes.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child only redirects, execs and, if exec fails, leaves with status 127 through _exit.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execl(VARNEL_EMULATOR_PROGRAM, "varnel-emulator", "--port", "0", "--transcript", "--model", "M3",
                "--serial", "SN42", "--firmware", "2.10", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent closes its write ends before reading, so each pipe reaches end of file once the
    // child exits. Reading stops at the first line feed, because the listening line must come
    // before anything else on stdout.
    const std::string first =
        ReadUntil(out[0], [](const std::string& s) { return s.find('\n') != std::string::npos; });
    ASSERT_EQ(first.rfind("listening 127.0.0.1:", 0), 0u) << first;
    const int port = std::stoi(first.substr(first.find(':') + 1));
    {
        // The client is closed at the end of this scope, before the signal is sent.
        LineClient c(static_cast<std::uint16_t>(port));
        EXPECT_EQ(c.Query("*IDN?"), "QVX M3 LOAD 2.10");
        EXPECT_EQ(c.Query("CALSRALG"), "SN42");
        c.Send("FOO");
        EXPECT_EQ(c.Status(), 32);
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Reads stderr until the stop summary appears, then reaps the child. The four command lines
    // are the ones this client sent: *IDN?, CALSRALG, FOO and the *ESR? that Status sends.
    const std::string transcript =
        ReadUntil(err[0], [](const std::string& s) { return s.find("stopped after") != std::string::npos; });
    const int status = Reap(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Transcript lines carry the connection number, with < on the line received and > on the
    // reply.
    EXPECT_NE(transcript.find("#1 < *IDN?"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("#1 > QVX M3 LOAD 2.10"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("#1 < FOO"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("stopped after 4 command lines, 1 ignored"), std::string::npos) << transcript;
    // done never holds, so this reads stdout to end of file, after the child has exited, and must
    // find nothing.
    EXPECT_EQ(ReadUntil(out[0], [](const std::string&) { return false; }), "");  // nothing after the first line
    ::close(out[0]);
    ::close(err[0]);
}

}  // namespace
}  // namespace varnel::emulator::test
