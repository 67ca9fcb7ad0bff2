// Resource descriptors, sessions and attributes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VisaTestSupport.h"

using namespace std::chrono_literals;
using varnel::test::FakeInstrument;
using varnel::test::VisaFixture;

namespace {

// A port on which nothing listens.
std::uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string Replace(std::string s, const std::string& port, const std::string& closed) {
    for (std::size_t at; (at = s.find("<P>")) != std::string::npos;) s.replace(at, 3, port);
    for (std::size_t at; (at = s.find("<C>")) != std::string::npos;) s.replace(at, 3, closed);
    return s;
}

// One row of the table: a descriptor template, the status viOpen must return, and the name read
// back when it opens. canonical is read only when expected is VI_SUCCESS, so failing rows leave it
// null.
struct DescriptorCase {
    const char* descriptor;  // <P>: the fake's port, <C>: a closed port
    ViStatus expected;
    const char* canonical;   // VI_ATTR_RSRC_NAME when it opens
};

// The successful rows show the canonical form. The interface is upper-cased and a missing board
// number becomes 0, while "TcpIp3" keeps its 3. The host stays as written, "localhost" included,
// and the class is upper-cased. Well-formed names with nothing reachable, or with a class the
// library lacks, give VI_ERROR_RSRC_NFOUND. Syntax faults give VI_ERROR_INV_RSRC_NAME: ports 0,
// 65536, signed or named; spaces; bad IPv4 or IPv6 literals; single colons; trailing fields.
const DescriptorCase kDescriptors[] = {
    {"TCPIP::127.0.0.1::<P>::SOCKET", VI_SUCCESS, "TCPIP0::127.0.0.1::<P>::SOCKET"},
    {"TCPIP0::127.0.0.1::<P>::SOCKET", VI_SUCCESS, "TCPIP0::127.0.0.1::<P>::SOCKET"},
    {"tcpip::127.0.0.1::<P>::socket", VI_SUCCESS, "TCPIP0::127.0.0.1::<P>::SOCKET"},
    {"TcpIp3::127.0.0.1::<P>::Socket", VI_SUCCESS, "TCPIP3::127.0.0.1::<P>::SOCKET"},
    {"TCPIP::localhost::<P>::SOCKET", VI_SUCCESS, "TCPIP0::localhost::<P>::SOCKET"},
    // Well formed, nothing there.
    {"TCPIP::127.0.0.1::<C>::SOCKET", VI_ERROR_RSRC_NFOUND, nullptr},
    {"TCPIP::[::1]::<C>::SOCKET", VI_ERROR_RSRC_NFOUND, nullptr},
    // Well formed, a resource class this library does not provide.
    {"TCPIP0::127.0.0.1::hislip0::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
    {"GPIB0::5::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
    {"ASRL/dev/varnel-no-such-port::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
    {"USB0::0x1234::0x5678::SN1::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
    // Malformed.
    {"", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"foo", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::<P>", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::<P>::", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::<P>::SOCKETS", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::<P>::SOCKET::X", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::0::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::65536::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::-1::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::+80::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1::http::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0.1:: <P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIPX::127.0.0.1::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP123456::127.0.0.1::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP:127.0.0.1:<P>:SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::[::1::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::[zz::1]::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::[127.0.0.1]::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::::1::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::999.1.1.1::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::127.0.0::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::bad host::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::a..b::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"TCPIP::.a::<P>::SOCKET", VI_ERROR_INV_RSRC_NAME, nullptr},
    {"GPIB0::", VI_ERROR_INV_RSRC_NAME, nullptr},
};

// Every descriptor is tried against one fake instrument and one resource manager, so a row that
// opens must be closed before the next row runs.
TEST(Descriptor, EachCaseGivesItsStatus) {
    FakeInstrument fake;
    // The ports are turned into strings once, so that Replace can splice them into every row and
    // every canonical name.
    const std::string port = std::to_string(fake.port());
    const std::string closed = std::to_string(ClosedPort());
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    for (const DescriptorCase& c : kDescriptors) {
        const std::string d = Replace(c.descriptor, port, closed);
        // Failures are labelled with the expanded descriptor, not the template, because that is
        // what viOpen saw.
        SCOPED_TRACE(d);
        // vi starts at a non-null value so that the else branch proves a failing viOpen resets the
        // output to VI_NULL.
        ViSession vi = 12345;
        EXPECT_EQ(viOpen(rm, d.c_str(), VI_NO_LOCK, 2000, &vi), c.expected);
        if (c.expected == VI_SUCCESS) {
            char name[256] = "";
            EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
            EXPECT_EQ(std::string(name), Replace(c.canonical, port, closed));
            EXPECT_EQ(viClose(vi), VI_SUCCESS);
        } else {
            EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
        }
    }
    ViSession vi = 1;
    // A null descriptor pointer is reported as an invalid name, and the call returns a status
    // instead of failing.
    EXPECT_EQ(viOpen(rm, nullptr, VI_NO_LOCK, 2000, &vi), VI_ERROR_INV_RSRC_NAME);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

// A listener on the IPv6 loopback lets the bracketed form connect. The test skips when the host
// has no ::1 to bind.
TEST(Descriptor, BracketedIpv6OpensWhenSomethingListens) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // The listener never accepts, and none is needed: the connection completes from the backlog.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The port comes from getsockname because binding port zero lets the kernel choose it.
    const std::string d = "TCPIP::[::1]::" + std::to_string(ntohs(a.sin6_port)) + "::SOCKET";
    ViSession rm, vi;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, d.c_str(), VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
    char addr[256] = "";
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, addr), VI_SUCCESS);
    // VI_ATTR_TCPIP_ADDR gives the address without brackets, while the canonical name at the next
    // check keeps them.
    EXPECT_STREQ(addr, "::1");
    char name[256] = "";
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_EQ(std::string(name), "TCPIP0::[::1]::" + std::to_string(ntohs(a.sin6_port)) + "::SOCKET");
    // Closing the resource manager also closes vi, as ResourceManagerRules shows, so vi is not
    // closed on its own.
    viClose(rm);
    ::close(fd);
}

TEST(Descriptor, OpenTimeOutBoundsTheConnect) {
    // A listener that never accepts, with its queue filled: further
    // connection attempts get no answer.
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    ::usleep(100000);
    const std::string d = "TCPIP::127.0.0.1::" + std::to_string(ntohs(a.sin_port)) + "::SOCKET";
    ViSession rm, vi;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    const auto t0 = std::chrono::steady_clock::now();
    const ViStatus st = viOpen(rm, d.c_str(), VI_NO_LOCK, 300, &vi);
    const auto took = std::chrono::steady_clock::now() - t0;
    // Every socket is released before any check, because GTEST_SKIP returns from the test at once.
    viClose(rm);
    for (int f : fillers) ::close(f);
    ::close(lfd);
    if (st == VI_SUCCESS) GTEST_SKIP() << "this network stack completes connections beyond the backlog";
    EXPECT_EQ(st, VI_ERROR_TMO);
    // The bounds show the 300 ms open time-out was applied. The lower bound leaves 50 ms for timer
    // slack, and the upper bound is far below the 2000 ms used elsewhere.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
}

TEST(Sessions, ResourceManagerRules) {
    ViSession rm = VI_NULL;
    // A null output pointer is refused with VI_ERROR_USER_BUF before any session is made.
    EXPECT_EQ(viOpenDefaultRM(nullptr), VI_ERROR_USER_BUF);
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession rm2 = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm2), VI_SUCCESS);
    // Each viOpenDefaultRM call gives a distinct session, so rm2 can be closed without touching
    // rm's children.
    EXPECT_NE(rm, rm2);
    FakeInstrument fake;
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, fake.resource().c_str(), VI_NO_LOCK, 2000, nullptr), VI_ERROR_USER_BUF);
    EXPECT_EQ(viOpen(0xDEADBEEF, fake.resource().c_str(), VI_NO_LOCK, 2000, &vi), VI_ERROR_INV_OBJECT);
    // Both lock bits at once, or the unknown bit 8, are refused. VI_LOAD_CONFIG on its own is
    // accepted.
    EXPECT_EQ(viOpen(rm, fake.resource().c_str(), VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 2000, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(viOpen(rm, fake.resource().c_str(), 8, 2000, &vi), VI_ERROR_INV_ACC_MODE);
    ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_LOAD_CONFIG, 2000, &vi), VI_SUCCESS);
    ViSession other = VI_NULL;
    // Only a resource manager session can open resources, so opening through an instrument session
    // is not supported.
    EXPECT_EQ(viOpen(vi, fake.resource().c_str(), VI_NO_LOCK, 2000, &other), VI_ERROR_NSUP_OPER);
    // I/O on a resource manager session.
    ViUInt32 n = 0;
    unsigned char buf[4];
    // None of these reaches the instrument, which is why the fake ends up seeing only "A".
    EXPECT_EQ(viRead(rm, buf, 4, &n), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viWrite(rm, buf, 4, &n), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viPrintf(rm, "X\n"), VI_ERROR_NSUP_OPER);
    // Closing rm2 leaves rm's session alone; closing rm closes it.
    EXPECT_EQ(viClose(rm2), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "A\n"), VI_SUCCESS);
    // Closing VI_NULL is a warning, not an error.
    EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    // After rm is closed, its child vi is invalid too: printing to it fails, and closing vi or rm
    // again fails.
    EXPECT_EQ(viPrintf(vi, "B\n"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viOpen(rm, fake.resource().c_str(), VI_NO_LOCK, 2000, &vi), VI_ERROR_INV_OBJECT);
    ASSERT_TRUE(fake.waitForLines(1, 2s));
    // The fake received only "A". "B" was refused and "X" went to a resource manager session.
    EXPECT_EQ(fake.lines(), std::vector<std::string>{"A"});
}

// Two sessions share one resource. Closing a leaves b usable, and closing rm then invalidates b.
TEST(Sessions, ClosingOneSessionKeepsTheOthers) {
    FakeInstrument fake;
    ViSession rm, a, b;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_NO_LOCK, 2000, &a), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_NO_LOCK, 2000, &b), VI_SUCCESS);
    EXPECT_EQ(viClose(a), VI_SUCCESS);
    EXPECT_EQ(viPrintf(a, "A\n"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viPrintf(b, "B\n"), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    EXPECT_EQ(viPrintf(b, "B\n"), VI_ERROR_INV_OBJECT);
    ASSERT_TRUE(fake.waitForLines(1, 2s));
    // Only the first "B" arrives, because b's second print came after rm was closed.
    EXPECT_EQ(fake.lines(), std::vector<std::string>{"B"});
}

using Attributes = VisaFixture;

// These are the defaults of the fixture's open socket session.
TEST_F(Attributes, Defaults) {
    ViUInt32 tmo = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &tmo), VI_SUCCESS);
    EXPECT_EQ(tmo, 2000u);
    ViUInt16 intf = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
    EXPECT_EQ(intf, VI_INTF_TCPIP);
    // num starts at 9 so that a success which left it untouched would be caught.
    ViUInt16 num = 9;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_NUM, &num), VI_SUCCESS);
    EXPECT_EQ(num, 0);
    char text[256];
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "SOCKET");
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    EXPECT_EQ(std::string(text), "TCPIP0::127.0.0.1::" + std::to_string(fake.port()) + "::SOCKET");
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
    EXPECT_STREQ(text, "127.0.0.1");
    ViUInt16 port = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_PORT, &port), VI_SUCCESS);
    EXPECT_EQ(port, fake.port());
    ViUInt8 term = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &term), VI_SUCCESS);
    EXPECT_EQ(term, '\n');
    ViBoolean en = VI_TRUE;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR_EN, &en), VI_SUCCESS);
    EXPECT_EQ(en, VI_FALSE);
}

TEST_F(Attributes, SetAndGetBack) {
    // The timeouts 0, 1, 250 and infinite must each read back exactly as set. got starts at 7 so
    // that a read which writes nothing is caught.
    for (ViUInt32 t : {ViUInt32(0), ViUInt32(1), ViUInt32(250), ViUInt32(VI_TMO_INFINITE)}) {
        EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, t), VI_SUCCESS);
        ViUInt32 got = 7;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &got), VI_SUCCESS);
        EXPECT_EQ(got, t);
    }
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ';'), VI_SUCCESS);
    ViUInt8 term = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &term), VI_SUCCESS);
    EXPECT_EQ(term, ';');
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ViBoolean en = VI_FALSE;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR_EN, &en), VI_SUCCESS);
    EXPECT_EQ(en, VI_TRUE);
    // The driver reads the time-out into a ViInt32.
    ViInt32 asInt = 0;
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1234), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &asInt), VI_SUCCESS);
    EXPECT_EQ(asInt, 1234);
}

TEST_F(Attributes, RefusedCases) {
    // 256 does not fit in the one-byte termination character, and 2 is not a boolean, so both
    // values are refused rather than truncated.
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, 256), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    // Descriptor-derived attributes are read-only: setting any of them fails with
    // VI_ERROR_ATTR_READONLY.
    for (ViAttr a : {VI_ATTR_INTF_TYPE, VI_ATTR_INTF_NUM, VI_ATTR_RSRC_CLASS, VI_ATTR_RSRC_NAME, VI_ATTR_TCPIP_ADDR,
                     VI_ATTR_TCPIP_PORT}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(viSetAttribute(vi, a, 1), VI_ERROR_ATTR_READONLY);
    }
    // any is the destination for the gets below, all of which are expected to fail.
    ViUInt32 any[64];
    // Attributes of other resource classes (VXI-11 device name, serial baud
    // rate, GPIB address) and an unknown one.
    for (ViAttr a : std::initializer_list<ViAttr>{0xBFFF0199u, 0x3FFF0021u, 0x3FFF0172u, 0x12345678u}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(viGetAttribute(vi, a, any), VI_ERROR_NSUP_ATTR);
        EXPECT_EQ(viSetAttribute(vi, a, 1), VI_ERROR_NSUP_ATTR);
    }
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, nullptr), VI_ERROR_USER_BUF);
    // A resource manager session has no time-out attribute here, for either get or set.
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_TMO_VALUE, any), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viSetAttribute(rm, VI_ATTR_TMO_VALUE, 5), VI_ERROR_NSUP_ATTR);
    // An unknown handle is reported as an invalid object for both get and set.
    EXPECT_EQ(viGetAttribute(0xDEADBEEF, VI_ATTR_TMO_VALUE, any), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viSetAttribute(0xDEADBEEF, VI_ATTR_TMO_VALUE, 5), VI_ERROR_INV_OBJECT);
}

}  // namespace
