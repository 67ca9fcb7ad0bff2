// Resource names: viParseRsrc and viParseRsrcEx over the central parser,
// the alias file, and viFindRsrc / viFindNext with the expression grammar.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VisaTestSupport.h"

using varnel::test::FakeInstrument;

namespace {

struct ParseCase {
    const char* name;
    ViStatus expected;
    ViUInt16 board;
    const char* canonical;
    const char* alias;  // the alias viParseRsrcEx gives back
};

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
    std::string path;
    ViSession rm = VI_NULL;

    void SetUp() override {
        char name[] = "/tmp/varnel-aliases-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = name;
        Write("# bench instruments\n"
              "bench = TCPIP::10.0.0.5::5025::SOCKET\n"
              "  second=TCPIP2::127.0.0.2::6000::SOCKET  \n"
              "Bench = TCPIP::10.0.0.9::1::SOCKET\n"     // a name already given: the first wins
              "broken = TCPIP::10.0.0.5::hislip0::INSTR\n" // not a resource we serve
              "bad name = TCPIP::10.0.0.6::1::SOCKET\n"
              "no equals sign\n"
              "\n"
              "third = TCPIP3::host-3.example::1234::SOCKET\n"
              "dup = tcpip::10.0.0.5::5025::socket\n");   // listed once with bench
        setenv("VARNEL_VISA_ALIASES", path.c_str(), 1);
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    void TearDown() override {
        if (rm != VI_NULL) viClose(rm);
        unsetenv("VARNEL_VISA_ALIASES");
        ::unlink(path.c_str());
    }
    void Write(const std::string& text) const { std::ofstream(path) << text; }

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
    EXPECT_EQ(viParseRsrc(rm, "bench", nullptr, &board), VI_ERROR_USER_BUF);
    EXPECT_EQ(viParseRsrc(rm, "bench", &type, nullptr), VI_ERROR_USER_BUF);
    EXPECT_EQ(viParseRsrc(0xDEADBEEF, "bench", &type, &board), VI_ERROR_INV_OBJECT);
    // The string outputs of the extended form may be left out.
    EXPECT_EQ(viParseRsrcEx(rm, "bench", &type, &board, nullptr, nullptr, nullptr), VI_SUCCESS);
    // No alias file (the variable set and empty): names only.
    setenv("VARNEL_VISA_ALIASES", "", 1);
    EXPECT_EQ(viParseRsrc(rm, "bench", &type, &board), VI_ERROR_INV_RSRC_NAME);
    char alias[256] = "x";
    EXPECT_EQ(viParseRsrcEx(rm, "TCPIP::10.0.0.5::5025::SOCKET", &type, &board, nullptr, nullptr, alias), VI_SUCCESS);
    EXPECT_STREQ(alias, "");
}

TEST_F(Names, OpenByAlias) {
    FakeInstrument fake;
    Write("load = TCPIP::127.0.0.1::" + std::to_string(fake.port()) + "::SOCKET\n");
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm, "LOAD", VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
    char name[256] = "";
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

const std::string kBench = "TCPIP0::10.0.0.5::5025::SOCKET";
const std::string kSecond = "TCPIP2::127.0.0.2::6000::SOCKET";
const std::string kThird = "TCPIP3::host-3.example::1234::SOCKET";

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
        ViStatus st = VI_ERROR_SYSTEM_ERROR;
        EXPECT_EQ(Find(c.expr, &st), c.found);
        EXPECT_EQ(st, c.expected);
    }
}

TEST_F(Names, FindListLifetime) {
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(viFindRsrc(rm, nullptr, nullptr, &count, desc), VI_ERROR_INV_EXPR);
    // Without a find list: the count and the first match only.
    EXPECT_EQ(viFindRsrc(rm, "?*", nullptr, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(desc, kBench);
    ViFindList list = VI_NULL;
    ViSession vi = VI_NULL;
    EXPECT_EQ(viFindRsrc(vi, "?*", &list, &count, desc), VI_ERROR_INV_OBJECT);
    ASSERT_EQ(viFindRsrc(rm, "?*", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(viFindNext(list, nullptr), VI_ERROR_USER_BUF);
    EXPECT_EQ(viFindNext(rm, desc), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viFindNext(list, desc), VI_SUCCESS);
    EXPECT_EQ(desc, kSecond);
    char text[256];
    EXPECT_EQ(viStatusDesc(list, VI_SUCCESS, text), VI_SUCCESS);
    // Closing the manager closes its find lists.
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    rm = VI_NULL;
    EXPECT_EQ(viFindNext(list, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(list), VI_ERROR_INV_OBJECT);
    // No alias file: nothing to list.
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    setenv("VARNEL_VISA_ALIASES", "/nonexistent/aliases", 1);
    EXPECT_EQ(viFindRsrc(rm, "?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, VI_NULL);
}

}  // namespace
