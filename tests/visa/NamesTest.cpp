// Resource names: viParseRsrc and viParseRsrcEx over the central parser,
// the alias file, and viFindRsrc / viFindNext with the expression grammar,
// the broadcast search for VXI-11 instruments (on loopback only) and the
// serial ports found.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VisaTestSupport.h"

using varnel::test::FakeInstrument;

namespace {

// One row per name passed to both parse calls. It holds the status both must return and, on
// success, the board number, canonical name and alias the extended form must give.
struct ParseCase {
    const char* name;
    ViStatus expected;
    ViUInt16 board;
    const char* canonical;
    const char* alias;  // the alias viParseRsrcEx gives back
};

// The rows expect interface and class words in any case, written in upper case in the canonical
// name. A missing board number becomes 0, and alias names also match in any case. A literal name
// gives back the alias listed for it. "broken" is an alias whose target is refused, so the alias
// itself is an invalid name.
const ParseCase kParse[] = {
    {"TCPIP::10.0.0.5::5025::SOCKET", VI_SUCCESS, 0, "TCPIP0::10.0.0.5::5025::SOCKET", "bench"},
    {"tcpip0::10.0.0.5::5025::socket", VI_SUCCESS, 0, "TCPIP0::10.0.0.5::5025::SOCKET", "bench"},
    {"TcpIp7::load-2.lab::99::Socket", VI_SUCCESS, 7, "TCPIP7::load-2.lab::99::SOCKET", ""},
    {"TCPIP::[fe80::1]::5025::SOCKET", VI_SUCCESS, 0, "TCPIP0::[fe80::1]::5025::SOCKET", ""},
    {"bench", VI_SUCCESS, 0, "TCPIP0::10.0.0.5::5025::SOCKET", "bench"},
    {"BENCH", VI_SUCCESS, 0, "TCPIP0::10.0.0.5::5025::SOCKET", "bench"},
    {"second", VI_SUCCESS, 2, "TCPIP2::127.0.0.2::6000::SOCKET", "second"},
    {"unknown_alias", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"broken", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    // VXI-11 instruments: the device name is inst0 when left out.
    {"TCPIP::10.0.0.5::INSTR", VI_SUCCESS, 0, "TCPIP0::10.0.0.5::inst0::INSTR", ""},
    {"tcpip3::load.lab::gpib0,5::instr", VI_SUCCESS, 3, "TCPIP3::load.lab::gpib0,5::INSTR", ""},
    {"TCPIP::[::1]::inst1::INSTR", VI_SUCCESS, 0, "TCPIP0::[::1]::inst1::INSTR", ""},
    {"TCPIP::10.0.0.5::hislip0::INSTR", VI_ERROR_RSRC_NFOUND, 0, nullptr, nullptr},
    {"TCPIP::10.0.0.5::inst 0::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"TCPIP::10.0.0.5::::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"TCPIP::10.0.0.5::a::b::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    // Serial ports: the n-th port, or a device path.
    {"asrl1::instr", VI_SUCCESS, 1, "ASRL1::INSTR", ""},
    {"ASRL/dev/ttyUSB0::INSTR", VI_SUCCESS, 0, "ASRL/dev/ttyUSB0::INSTR", ""},
    {"ASRL0::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"ASRL/dev/../etc/passwd::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"ASRL/dev/tty USB0::INSTR", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"ASRL1::SOCKET", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"GPIB0::5::INSTR", VI_ERROR_RSRC_NFOUND, 0, nullptr, nullptr},
    {"TCPIP::10.0.0.5::0::SOCKET", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"TCPIP::10.0.0.5::5025", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"TCPIP65536::h::1::SOCKET", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {"", VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
    {nullptr, VI_ERROR_INV_RSRC_NAME, 0, nullptr, nullptr},
};

// A resource manager with an alias file of its own.
struct Names : ::testing::Test {
    // The temporary alias file, removed again in TearDown.
    std::string path;
    // The manager opened over that file. A test that closes it sets it back to VI_NULL.
    ViSession rm = VI_NULL;

    void SetUp() override {
        char name[] = "/tmp/varnel-aliases-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = name;
        // The search of the network and of the serial ports stays out of
        // the way (and on loopback) here; FindsInstruments turns it on.
        setenv("VARNEL_VISA_FIND_BROADCAST_PORT", "9", 1);
        // A directory that does not exist leaves no serial ports to list, so the find cases below
        // see only aliases.
        setenv("VARNEL_VISA_FIND_DEVICES", "/nonexistent", 1);
        // Of these lines, the find cases list only bench, second and third. The later "Bench",
        // "dup", "bad name", the line without "=", the blank line and "broken" add nothing, and
        // the spaces around "second" are ignored. A find-timeout of 0 keeps the broadcast off, as
        // FindsInstruments shows.
        Write("option find-timeout = 0\n"
              "# bench instruments\n"
              "bench = TCPIP::10.0.0.5::5025::SOCKET\n"
              "  second=TCPIP2::127.0.0.2::6000::SOCKET  \n"
              "Bench = TCPIP::10.0.0.9::1::SOCKET\n"     // a name already given: the first wins
              "broken = TCPIP::10.0.0.5::hislip0::INSTR\n" // not a resource we serve
              "bad name = TCPIP::10.0.0.6::1::SOCKET\n"
              "no equals sign\n"
              "\n"
              "third = TCPIP3::host-3.example::1234::SOCKET\n"
              "dup = tcpip::10.0.0.5::5025::socket\n");   // listed once with bench
        // The variable is set before the manager opens. Later tests change the file or the
        // variable after opening and expect the manager's later calls to see the change.
        setenv("VARNEL_VISA_ALIASES", path.c_str(), 1);
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    // The manager is closed only if the test left it open. The variables are unset so later tests
    // do not inherit them.
    void TearDown() override {
        if (rm != VI_NULL) viClose(rm);
        unsetenv("VARNEL_VISA_ALIASES");
        unsetenv("VARNEL_VISA_FIND_BROADCAST_PORT");
        unsetenv("VARNEL_VISA_FIND_DEVICES");
        ::unlink(path.c_str());
    }
    // The temporary ofstream truncates the file, so each call replaces the whole alias file.
    void Write(const std::string& text) const { std::ofstream(path) << text; }

    // Collects the first description and count-1 more from viFindNext. It then checks that one
    // more call reports VI_ERROR_RSRC_NFOUND and that the list closes. A negative status returns
    // an empty vector with no list to close, and the status is stored only when asked for.
    std::vector<std::string> Find(const char* expr, ViStatus* status = nullptr) const {
        std::vector<std::string> found;
        ViFindList list = VI_NULL;
        ViUInt32 count = 0;
        char desc[VI_FIND_BUFLEN] = "";
        const ViStatus st = viFindRsrc(rm, expr, &list, &count, desc);
        if (status) *status = st;
        if (st < 0) return found;
        found.push_back(desc);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(viFindNext(list, desc), VI_SUCCESS);
            found.push_back(desc);
        }
        EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
        EXPECT_EQ(viClose(list), VI_SUCCESS);
        return found;
    }
};

TEST_F(Names, ParseRsrcEachCase) {
    for (const ParseCase& c : kParse) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // The outputs start as 99 and "x" so a failing parse can be shown to leave them untouched.
        ViUInt16 type = 99, board = 99;
        char cls[256] = "x", canonical[256] = "x", alias[256] = "x";
        EXPECT_EQ(viParseRsrcEx(rm, c.name, &type, &board, cls, canonical, alias), c.expected);
        ViUInt16 type2 = 99, board2 = 99;
        EXPECT_EQ(viParseRsrc(rm, c.name, &type2, &board2), c.expected);
        if (c.expected != VI_SUCCESS) {
            EXPECT_EQ(type, 99);
            EXPECT_STREQ(canonical, "x");
            continue;
        }
        // The expected interface type follows from the canonical name's prefix, and the class from
        // whether the name contains "::INSTR".
        const ViUInt16 intf = std::strncmp(c.canonical, "ASRL", 4) == 0 ? VI_INTF_ASRL : VI_INTF_TCPIP;
        EXPECT_EQ(type, intf);
        EXPECT_EQ(type2, intf);
        EXPECT_EQ(board, c.board);
        EXPECT_EQ(board2, c.board);
        EXPECT_STREQ(cls, std::strstr(c.canonical, "::INSTR") ? "INSTR" : "SOCKET");
        EXPECT_STREQ(canonical, c.canonical);
        EXPECT_STREQ(alias, c.alias);
    }
}

TEST_F(Names, ParseRsrcRefusals) {
    ViUInt16 type = 0, board = 0;
    // A null numeric output is refused before any lookup, as is the made-up manager handle below.
    EXPECT_EQ(viParseRsrc(rm, "bench", nullptr, &board), VI_ERROR_USER_BUF);
    EXPECT_EQ(viParseRsrc(rm, "bench", &type, nullptr), VI_ERROR_USER_BUF);
    EXPECT_EQ(viParseRsrc(0xDEADBEEF, "bench", &type, &board), VI_ERROR_INV_OBJECT);
    // The string outputs of the extended form may be left out.
    EXPECT_EQ(viParseRsrcEx(rm, "bench", &type, &board, nullptr, nullptr, nullptr), VI_SUCCESS);
    // No alias file (the variable set and empty): names only.
    setenv("VARNEL_VISA_ALIASES", "", 1);
    // With the variable set but empty, "bench" is no longer an alias, and a literal name gets an
    // empty alias string.
    EXPECT_EQ(viParseRsrc(rm, "bench", &type, &board), VI_ERROR_INV_RSRC_NAME);
    char alias[256] = "x";
    EXPECT_EQ(viParseRsrcEx(rm, "TCPIP::10.0.0.5::5025::SOCKET", &type, &board, nullptr, nullptr, alias), VI_SUCCESS);
    EXPECT_STREQ(alias, "");
}

TEST_F(Names, OpenByAlias) {
    FakeInstrument fake;
    // The alias file is rewritten after rm was opened, and viOpen by "LOAD" still resolves it
    // regardless of case.
    Write("load = TCPIP::127.0.0.1::" + std::to_string(fake.port()) + "::SOCKET\n");
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm, "LOAD", VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
    char name[256] = "";
    // The session reports the canonical name, not the alias it was opened by.
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_EQ(std::string(name), "TCPIP0::127.0.0.1::" + std::to_string(fake.port()) + "::SOCKET");
    EXPECT_EQ(viPrintf(vi, "X\n"), VI_SUCCESS);
    ASSERT_TRUE(fake.waitForLines(1));
    EXPECT_EQ(viOpen(rm, "nosuch", VI_NO_LOCK, 2000, &vi), VI_ERROR_INV_RSRC_NAME);
}

struct FindCase {
    const char* expr;
    ViStatus expected;
    std::vector<std::string> found;
};

// The canonical names of the three served aliases, in alias-file order, which is the order the
// find calls report them in.
const std::string kBench = "TCPIP0::10.0.0.5::5025::SOCKET";
const std::string kSecond = "TCPIP2::127.0.0.2::6000::SOCKET";
const std::string kThird = "TCPIP3::host-3.example::1234::SOCKET";

// The rows expect "?" to match one character, "*" to repeat the item before it, and "+" to repeat
// it one or more times. They also expect [] sets with ranges and ^, () groups, | alternatives and
// backslash escapes. Matching ignores case and must cover the whole name, so "host-3.exampl" finds
// nothing. Braces filter by attribute with ==, !=, <, >, &&, || and !, quoted strings and hex
// numbers. An attribute the resources lack matches none rather than being an error.
const FindCase kFinds[] = {
    {"?*", VI_SUCCESS, {kBench, kSecond, kThird}},
    {"?*::SOCKET", VI_SUCCESS, {kBench, kSecond, kThird}},
    {"tcpip?*socket", VI_SUCCESS, {kBench, kSecond, kThird}},
    {"?*::INSTR", VI_ERROR_RSRC_NFOUND, {}},
    {"TCPIP0::?*", VI_SUCCESS, {kBench}},
    {"TCPIP[23]::?*", VI_SUCCESS, {kSecond, kThird}},
    {"TCPIP[^0-2]::?*", VI_SUCCESS, {kThird}},
    {"TCPIP[0-9]*::1?*", VI_SUCCESS, {kBench, kSecond}},
    {"TCPIP(0|3)::?*", VI_SUCCESS, {kBench, kThird}},
    {"?*::5025::SOCKET|?*::1234::SOCKET", VI_SUCCESS, {kBench, kThird}},
    {"TCPIP3::host\\-3\\.example::1234::SOCKET", VI_SUCCESS, {kThird}},
    {"TCPIP3::host-3?example::1234::SOCKET", VI_SUCCESS, {kThird}},
    {"TCPIP3::host-3.exampl::1234::SOCKET", VI_ERROR_RSRC_NFOUND, {}},
    {"TCPIP0+::?*", VI_SUCCESS, {kBench}},
    {"TCPIP[0-2]::1(0|27)?*", VI_SUCCESS, {kBench, kSecond}},
    // Patterns that would make a backtracking matcher run for ages.
    {"(?*)*(?*)*(?*)*(?*)*(?*)*X", VI_ERROR_RSRC_NFOUND, {}},
    {"((((?*)*)*)*)*::SOCKET", VI_SUCCESS, {kBench, kSecond, kThird}},
    {"?*{VI_ATTR_TCPIP_PORT == 6000}", VI_SUCCESS, {kSecond}},
    {"?*{VI_ATTR_TCPIP_PORT != 6000}", VI_SUCCESS, {kBench, kThird}},
    {"?*{VI_ATTR_INTF_NUM > 0 && VI_ATTR_TCPIP_PORT < 5000}", VI_SUCCESS, {kThird}},
    {"?*{VI_ATTR_INTF_NUM == 0 || VI_ATTR_INTF_NUM == 0x3}", VI_SUCCESS, {kBench, kThird}},
    {"?*{!(VI_ATTR_INTF_NUM == 2)}", VI_SUCCESS, {kBench, kThird}},
    {"?*{VI_ATTR_TCPIP_HOSTNAME == \"host-3.example\"}", VI_SUCCESS, {kThird}},
    {"?*{VI_ATTR_TCPIP_ADDR == \"127.0.0.2\"}", VI_SUCCESS, {kSecond}},
    {"?*{VI_ATTR_RSRC_CLASS == \"SOCKET\" && VI_ATTR_INTF_TYPE == 6}", VI_SUCCESS, {kBench, kSecond, kThird}},
    {"?*{VI_ATTR_GPIB_PRIMARY_ADDR == 5}", VI_ERROR_RSRC_NFOUND, {}},
    // Malformed expressions.
    {"", VI_ERROR_INV_EXPR, {}},
    {"*", VI_ERROR_INV_EXPR, {}},
    {"TCPIP[0", VI_ERROR_INV_EXPR, {}},
    {"TCPIP(0", VI_ERROR_INV_EXPR, {}},
    {"TCPIP\\", VI_ERROR_INV_EXPR, {}},
    {"?*::SOCKET|", VI_ERROR_INV_EXPR, {}},
    {"TCPIP()::?*", VI_ERROR_INV_EXPR, {}},
    {"TCPIP[]::?*", VI_ERROR_INV_EXPR, {}},
    {"TCPIP[9-0]::?*", VI_ERROR_INV_EXPR, {}},
    {"TCPIP0)::?*", VI_ERROR_INV_EXPR, {}},
    {"?*{VI_ATTR_INTF_NUM == }", VI_ERROR_INV_EXPR, {}},
    {"?*{VI_ATTR_INTF_NUM = 1}", VI_ERROR_INV_EXPR, {}},
    {"?*{INTF_NUM == 1}", VI_ERROR_INV_EXPR, {}},
    {"?*{VI_ATTR_INTF_NUM == 1", VI_ERROR_INV_EXPR, {}},
    {"?*{(VI_ATTR_INTF_NUM == 1}", VI_ERROR_INV_EXPR, {}},
    {"?*{VI_ATTR_TCPIP_HOSTNAME == \"open}", VI_ERROR_INV_EXPR, {}},
    {"?*{VI_ATTR_INTF_NUM == 1 &&}", VI_ERROR_INV_EXPR, {}},
};

TEST_F(Names, FindExpressions) {
    for (const FindCase& c : kFinds) {
        SCOPED_TRACE(c.expr);
        // st starts as a status no case expects, so Find must really store the result.
        ViStatus st = VI_ERROR_SYSTEM_ERROR;
        EXPECT_EQ(Find(c.expr, &st), c.found);
        EXPECT_EQ(st, c.expected);
    }
}

TEST_F(Names, FindListLifetime) {
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = "";
    // A null expression is refused as VI_ERROR_INV_EXPR even though no list was asked for.
    EXPECT_EQ(viFindRsrc(rm, nullptr, nullptr, &count, desc), VI_ERROR_INV_EXPR);
    // Without a find list: the count and the first match only.
    EXPECT_EQ(viFindRsrc(rm, "?*", nullptr, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(desc, kBench);
    ViFindList list = VI_NULL;
    ViSession vi = VI_NULL;
    // vi is still VI_NULL here, not a manager, so the call is refused as an invalid object.
    EXPECT_EQ(viFindRsrc(vi, "?*", &list, &count, desc), VI_ERROR_INV_OBJECT);
    ASSERT_EQ(viFindRsrc(rm, "?*", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(viFindNext(list, nullptr), VI_ERROR_USER_BUF);
    // viFindNext takes a find list; on the manager itself it is unsupported.
    EXPECT_EQ(viFindNext(rm, desc), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viFindNext(list, desc), VI_SUCCESS);
    EXPECT_EQ(desc, kSecond);
    char text[256];
    // viStatusDesc also accepts a find list as its handle.
    EXPECT_EQ(viStatusDesc(list, VI_SUCCESS, text), VI_SUCCESS);
    // Closing the manager closes its find lists.
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    rm = VI_NULL;
    EXPECT_EQ(viFindNext(list, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(list), VI_ERROR_INV_OBJECT);
    // No alias file: nothing to list.
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    setenv("VARNEL_VISA_ALIASES", "/nonexistent/aliases", 1);
    // A missing alias file lists nothing. The count becomes 0, and list is set to VI_NULL even
    // though it still held the stale handle.
    EXPECT_EQ(viFindRsrc(rm, "?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, VI_NULL);
}

// A portmapper's answers to a broadcast GETPORT: a socket bound to the
// loopback broadcast address takes the calls; each call is answered from
// other loopback addresses by the replies of a table (good ones and bad).
class BroadcastResponder {
public:
    // Binding port 0 lets the system choose a free port, which getsockname reads back for
    // VARNEL_VISA_FIND_BROADCAST_PORT. bound_ records whether the bind worked so the test can stop
    // early. The thread starts last, once the socket is ready.
    BroadcastResponder() {
        in_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.255.255.255", &a.sin_addr);
        bound_ = bind(in_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        getsockname(in_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve checks stop_ each time its 50 ms poll returns, so the join waits at most about that
    // long.
    ~BroadcastResponder() {
        stop_ = true;
        thread_.join();
        ::close(in_);
    }
    bool bound() const { return bound_; }
    int port() const { return port_; }
    int calls() const { return calls_; }

private:
    enum class Reply { Good, OtherXid, Denied, PortZero, Trailing, Short };
    struct Answer {
        const char* from;
        Reply reply;
    };

    // Appends v as four bytes, most significant first; 1024 becomes 00 00 04 00.
    static void Put(std::vector<unsigned char>& b, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
    }

    void Serve() {
        static const Answer kAnswers[] = {
            {"127.0.0.7", Reply::Good},     {"127.0.0.7", Reply::Good},  // listed once
            {"127.0.0.8", Reply::PortZero}, {"127.0.0.9", Reply::OtherXid},
            {"127.0.0.10", Reply::Denied},  {"127.0.0.11", Reply::Trailing},
            {"127.0.0.12", Reply::Short},   {"127.0.0.13", Reply::Good},
        };
        // Bounds the loop to 30 seconds even if stop_ is never set.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{in_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            unsigned char call[512];
            sockaddr_in client{};
            socklen_t len = sizeof client;
            const ssize_t n = recvfrom(in_, call, sizeof call, 0, reinterpret_cast<sockaddr*>(&client), &len);
            // Datagrams under 40 bytes are ignored and not counted as calls.
            if (n < 40) continue;
            ++calls_;
            // The transaction id is the call's first four bytes, read big-endian. Every answer
            // echoes it except OtherXid, which sends it plus one.
            const std::uint32_t xid = (std::uint32_t{call[0]} << 24) | (std::uint32_t{call[1]} << 16) |
                                      (std::uint32_t{call[2]} << 8) | call[3];
            for (const Answer& a : kAnswers) {
                std::vector<unsigned char> b;
                Put(b, a.reply == Reply::OtherXid ? xid + 1 : xid);
                Put(b, 1);                                // REPLY
                Put(b, a.reply == Reply::Denied ? 1 : 0); // accepted / denied
                Put(b, 0);                                // verifier: AUTH_NONE, empty
                Put(b, 0);
                Put(b, 0);                                // SUCCESS (or the denial's detail)
                // Short leaves out the port word, PortZero sends port 0, and Trailing adds one
                // word after the port.
                if (a.reply != Reply::Short) Put(b, a.reply == Reply::PortZero ? 0 : 1024);
                if (a.reply == Reply::Trailing) Put(b, 0);
                // Each answer goes out from a fresh socket bound to its own address with port 0,
                // so the searcher sees that address as the sender. If the bind fails, that answer
                // is skipped.
                const int out = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                inet_pton(AF_INET, a.from, &from.sin_addr);
                if (bind(out, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0)
                    sendto(out, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&client), len);
                ::close(out);
            }
        }
    }

    int in_ = -1;
    int port_ = 0;
    bool bound_ = false;
    // Set by the destructor on the test's thread and read by Serve, so it is atomic.
    std::atomic<bool> stop_{false};
    // Counted in Serve and read by the test to tell whether a find sent a broadcast.
    std::atomic<int> calls_{0};
    std::thread thread_;
};

// Serial ports: terminals (a pseudo-terminal under the names of USB and ACM
// ports) in a directory that stands for /dev, beside names that are not
// terminals or not ports.
struct SerialDir {
    // Empty if mkdtemp failed.
    std::string dir;
    // Stays -1 when no pseudo-terminal could be opened, which the test checks.
    int master = -1;
    SerialDir() {
        char name[] = "/tmp/varnel-dev-XXXXXX";
        dir = mkdtemp(name) != nullptr ? name : "";
        // grantpt and unlockpt make the slave side usable. Any failure returns before a single
        // name is created.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const std::string pts = ptsname(master);
        // All five names point at the same slave terminal. The test expects only ttyUSB0, ttyUSB10
        // and ttyACM3 to be found, so ttyUSBx and console are terminals whose names the search
        // passes over.
        for (const char* n : {"ttyUSB0", "ttyACM3", "ttyUSB10", "ttyUSBx", "console"})
            symlink(pts.c_str(), (dir + "/" + n).c_str());
        // A plain file under a port name, which the test expects to be left out.
        std::ofstream(dir + "/ttyS0") << "not a terminal";
    }
    // Removes every name the constructor may have made, then the directory. Unlinking a name that
    // was never created simply fails.
    ~SerialDir() {
        for (const char* n : {"ttyUSB0", "ttyACM3", "ttyUSB10", "ttyUSBx", "console", "ttyS0"})
            ::unlink((dir + "/" + n).c_str());
        ::rmdir(dir.c_str());
        if (master >= 0) ::close(master);
    }
};

TEST_F(Names, FindsInstruments) {
    BroadcastResponder responder;
    ASSERT_TRUE(responder.bound());
    SerialDir serial;
    ASSERT_GE(serial.master, 0);
    setenv("VARNEL_VISA_FIND_BROADCAST_PORT", std::to_string(responder.port()).c_str(), 1);
    setenv("VARNEL_VISA_FIND_DEVICES", serial.dir.c_str(), 1);
    // The out-of-range and unknown options are skipped, so the search time of 300 stays in force.
    Write("option find-timeout = 300\n"
          "option find-timeout = 99999\n"  // out of range: skipped
          "option colour = blue\n"         // no such option: skipped
          "near = TCPIP::127.0.0.13::INSTR\n"
          "bench = TCPIP::10.0.0.5::5025::SOCKET\n");
    const std::string near = "TCPIP0::127.0.0.13::inst0::INSTR", seven = "TCPIP0::127.0.0.7::inst0::INSTR";
    const std::string usb0 = "ASRL" + serial.dir + "/ttyUSB0::INSTR", usb10 = "ASRL" + serial.dir + "/ttyUSB10::INSTR",
                      acm3 = "ASRL" + serial.dir + "/ttyACM3::INSTR";
    struct Case {
        const char* expr;
        std::vector<std::string> found;
        bool searches;  // whether the expression sends a broadcast
    };
    // The cases expect aliases first in file order, then the instrument found by broadcast, then
    // the serial ports. Expressions limited to ASRL or SOCKET send no broadcast, while
    // "TCPIP0::10.?*" does even though only an alias matches it.
    const Case cases[] = {
        {"TCPIP?*::INSTR", {near, seven}, true},
        {"?*::INSTR", {near, seven, usb0, usb10, acm3}, true},
        {"?*", {near, kBench, seven, usb0, usb10, acm3}, true},
        {"ASRL?*", {usb0, usb10, acm3}, false},
        {"?*{VI_ATTR_TCPIP_ADDR == \"127.0.0.7\"}", {seven}, true},
        {"?*::SOCKET", {kBench}, false},
        {"TCPIP0::10.?*", {kBench}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const int before = responder.calls();
        EXPECT_EQ(Find(c.expr), c.found);
        // A rise in the responder's call count shows that this find sent a broadcast.
        EXPECT_EQ(responder.calls() > before, c.searches);
    }
    // A search time of 0: no broadcast, the serial ports still.
    Write("option find-timeout = 0\n");
    const int before = responder.calls();
    EXPECT_EQ(Find("?*::INSTR"), (std::vector<std::string>{usb0, usb10, acm3}));
    EXPECT_EQ(responder.calls(), before);
}

}  // namespace
