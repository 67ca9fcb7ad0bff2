/*
 * Turns the emulator's argument list into a CommandLine and holds the help text. ParseCommandLine
 * reads the arguments once, left to right. Flags set booleans. Every other known option takes the
 * next argument as its value, which is stored first and then checked by Integer, Real, Word or an
 * inline test. The first bad value ends the parse with a message, so out may already hold some of
 * the values by then. The instrument's address is derived from the listen address only at the end,
 * so it follows the last --listen given.
 */
#include "Options.h"

#include <charconv>
#include <cmath>

namespace varnel::emulator {

namespace {

// True only when the whole string parses as a finite number within [low, high]. "12abc" fails
// because the parse stops before the end, and "inf" or "nan" parse but fail std::isfinite.
bool Real(const std::string& s, double low, double high, double& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out) && out >= low &&
           out <= high;
}

// Base-10 parse with no leading '+' or whitespace accepted. A value beyond long's range sets an
// error code, and any other value outside [low, high] fails, e.g. "65536" for a port.
bool Integer(const std::string& s, long low, long high, long& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= low && out <= high;
}

// One word of printable ASCII: it goes into the identity reply, whose words are blank-separated.
bool Word(const std::string& s) {
    // Blank, control, DEL and comma bytes are refused. Bytes above 0x7F fail either as negative
    // values (signed char) or through the 0x7F test (unsigned char).
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (c <= ' ' || c >= 0x7F || c == ',') return false;
    return true;
}

}  // namespace

std::string Usage() {
    return "usage: varnel-emulator [options]\n"
           "Emulates a QVX M1..M4 DC electronic load on a TCP socket: one command line per line feed.\n"
           "With --vxi11 and --pty also on VXI-11 and a pseudo-terminal, one instrument behind them all.\n"
           "  --port N                TCP port (default 5025); 0 picks a free one\n"
           "  --listen ADDR           local IPv4 or IPv6 address to listen on (default 127.0.0.1)\n"
           "  --model M               M1, M2, M3 or M4 (\"QVX M2\" also accepted; default M1)\n"
           "  --serial TEXT           serial number (default QVX0012345)\n"
           "  --firmware TEXT         firmware revision (default 1.05)\n"
           "  --source-voltage V      open-circuit voltage of the emulated source (default 12)\n"
           "  --source-resistance R   its internal resistance in ohms (default 0.05)\n"
           "  --speed F               emulated time runs F times wall-clock time (default 100)\n"
           "  --latency MS            delay every reply by MS milliseconds\n"
           "  --vxi11                 also serve VXI-11 (TCPIP::ADDR::inst0::INSTR): core and abort channels,\n"
           "                          with the portmapper on port 111 (or registered with the one there)\n"
           "  --pty                   also serve a pseudo-terminal: a serial line's client opens its path\n"
           "  --transcript            print every line received and sent on standard error\n"
           "  --seed N                seed of the measurement noise (default 1)\n"
           "  --fail-close-after N    close each connection after its N-th command\n"
           "  --fail-no-reply CMD     never answer CMD (a command word or a whole line; repeatable)\n"
           "  --fail-long-reply SIZE  pad every reply to more than SIZE bytes\n"
           "The first line on standard output is \"listening ADDR:PORT\", printed before the first client is served;\n"
           "then \"vxi11 ADDR portmapper PORT core PORT abort PORT\" with --vxi11 and \"pty PATH\" with --pty.\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Help does not stop the parse, so a later bad option still yields false.
        if (name == "--help" || name == "-h") {
            out.help = true;
            continue;
        }
        if (name == "--transcript" || name == "--vxi11" || name == "--pty") {
            (name == "--transcript" ? out.transcript : name == "--vxi11" ? out.vxi11 : out.pty) = true;
            continue;
        }
        // --vxi11-portmapper-port names another port than 111 for tests; the help leaves it out.
        static const char* const kValued[] = {"--port", "--listen", "--model", "--serial", "--firmware",
                                              "--source-voltage", "--source-resistance", "--speed", "--latency",
                                              "--seed", "--fail-close-after", "--fail-no-reply", "--fail-long-reply",
                                              "--vxi11-portmapper-port"};
        bool known = false;
        // Linear scan over the table; once a name matches, known stays true.
        for (const char* k : kValued) known = known || name == k;
        if (!known) {
            // rfind at position 0 is a prefix test: "-x" is reported as an unknown option, "foo"
            // as a stray argument.
            error = name.rfind("-", 0) == 0 ? "unknown option: " + name : "unexpected argument: " + name;
            return false;
        }
        // A value-taking option given as the last argument has nothing to consume.
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        // Advancing i here keeps the value from being read as an option, so a value such as "-5"
        // is taken as a value.
        const std::string& v = args[++i];
        long n = 0;
        double d = 0;
        bool ok = true;
        if (name == "--port") {
            ok = Integer(v, 0, 65535, n);
            // Written before ok is checked, so on a false return out can hold a truncated number.
            out.server.port = static_cast<std::uint16_t>(n);
        } else if (name == "--vxi11-portmapper-port") {
            ok = Integer(v, 0, 65535, n);
            out.portmapperPort = static_cast<std::uint16_t>(n);
        } else if (name == "--listen") {
            ok = !v.empty();
            out.server.listen = v;
        } else if (name == "--model") {
            // A leading "QVX " is stripped by substr(4), so "QVX M2" is stored as "M2".
            const std::string m = v.rfind("QVX ", 0) == 0 ? v.substr(4) : v;
            ok = m == "M1" || m == "M2" || m == "M3" || m == "M4";
            out.instrument.model = m;
        } else if (name == "--serial") {
            ok = Word(v);
            out.instrument.serial = v;
        } else if (name == "--firmware") {
            ok = Word(v);
            out.instrument.firmware = v;
        } else if (name == "--source-voltage") {
            ok = Real(v, 0, 10000, d);
            out.instrument.sourceVoltage = d;
        } else if (name == "--source-resistance") {
            ok = Real(v, 0, 1e6, d);
            out.instrument.sourceResistance = d;
        } else if (name == "--speed") {
            ok = Real(v, 1e-3, 1e9, d);
            out.server.speed = d;
        } else if (name == "--latency") {
            ok = Integer(v, 0, 600000, n);
            out.server.latencyMs = static_cast<int>(n);
        } else if (name == "--seed") {
            // Bounded to 0x7FFFFFFF although the field is 64-bit.
            ok = Integer(v, 0, 0x7FFFFFFF, n);
            out.instrument.seed = static_cast<std::uint64_t>(n);
        } else if (name == "--fail-close-after") {
            // The lower bound of 1 leaves 0 in the server options to mean that no forced close
            // happens.
            ok = Integer(v, 1, 0x7FFFFFFF, n);
            out.server.failCloseAfter = n;
        } else if (name == "--fail-no-reply") {
            ok = !v.empty();
            // Repeatable: each occurrence appends one entry, which Server later compares in upper
            // case.
            out.server.failNoReply.push_back(v);
        } else {  // --fail-long-reply
            // 16 << 20 is 16777216 bytes.
            ok = Integer(v, 1, 16 << 20, n);
            out.server.failLongReply = static_cast<std::size_t>(n);
        }
        if (!ok) {
            error = "bad value for " + name + ": " + v;
            return false;
        }
    }
    out.instrument.address = out.server.listen == "localhost" ? "127.0.0.1" : out.server.listen;
    return true;
}

}  // namespace varnel::emulator
