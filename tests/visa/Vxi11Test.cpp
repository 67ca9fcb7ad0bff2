// Our VISA over VXI-11 against the emulator (its own protocol code): the
// emulator runs as a child with its portmapper on a free loopback port,
// which the library is told through VARNEL_VISA_PORTMAPPER_PORT.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EmulatorChild.h"
#include "visa.h"

namespace {

// The emulator with VXI-11 beside its socket; extra options as given.
struct Emulator : varnel::test::EmulatorChild {
    explicit Emulator(std::vector<std::string> extra = {}, const std::string& transcript = "")
        : EmulatorChild(With(std::move(extra)), "portmapper ", transcript) {
        portmapper = std::atoi(value.c_str());
        setenv("VARNEL_VISA_PORTMAPPER_PORT", value.c_str(), 1);
    }
    static std::vector<std::string> With(std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--vxi11", "--vxi11-portmapper-port", "0"});
        return extra;
    }
    int portmapper = 0;
};

constexpr const char* kResource = "TCPIP::127.0.0.1::inst0::INSTR";

struct Vxi11 : ::testing::Test {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;

    void Open(ViUInt32 timeout = 2000) {
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, kResource, VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
    }
    void TearDown() override {
        if (rm != VI_NULL) viClose(rm);
    }
    ViStatus Write(const std::string& text) {
        ViUInt32 n = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
    }
    ViStatus Read(std::string& text, ViUInt32 cnt = 256) {
        std::vector<unsigned char> buf(cnt);
        ViUInt32 n = 0;
        const ViStatus st = viRead(vi, buf.data(), cnt, &n);
        text.assign(reinterpret_cast<char*>(buf.data()), n);
        return st;
    }
};

const std::string kIdn = "QVX M1 LOAD 1.05\n";

TEST_F(Vxi11, AttributesOfTheSession) {
    Emulator emulator;
    ASSERT_GT(emulator.portmapper, 0);
    Open();
    char text[256] = "";
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "TCPIP0::127.0.0.1::inst0::INSTR");
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INSTR");
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_DEVICE_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "inst0");
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
    EXPECT_STREQ(text, "127.0.0.1");
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    ViBoolean hislip = VI_TRUE;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_IS_HISLIP, &hislip), VI_SUCCESS);
    EXPECT_EQ(hislip, VI_FALSE);
    ViUInt16 port = 0;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_PORT, &port), VI_ERROR_NSUP_ATTR);
    // A device the instrument does not have.
    ViSession other = VI_NULL;
    EXPECT_LT(viOpen(rm, "TCPIP::127.0.0.1::inst7::INSTR", VI_NO_LOCK, 2000, &other), 0);
}

TEST_F(Vxi11, RepliesEndAtEndWithoutTerminationCharacter) {
    Emulator emulator;
    Open();
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    // In pieces: the count first, END with the last piece.
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply, 5), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(reply, "QVX M");
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn.substr(5));
    // Exactly the reply's size: END, not the count.
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply, static_cast<ViUInt32>(kIdn.size())), VI_SUCCESS);
    // The termination character, when enabled.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ' '), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply, "QVX ");
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn.substr(4));
    // Formatted I/O reads to END as the driver's queries do.
    char model[64] = "", firmware[64] = "";
    ASSERT_EQ(viQueryf(vi, "*IDN?\n", "QVX %63s %*s %63s%*T", model, firmware), VI_SUCCESS);
    EXPECT_STREQ(model, "M1");
    EXPECT_STREQ(firmware, "1.05");
    ViInt32 esr = -1;
    ASSERT_EQ(viQueryf(vi, "*ESR?\n", "%ld%*T", &esr), VI_SUCCESS);
    EXPECT_EQ(esr, 0);
}

TEST_F(Vxi11, LongWriteGoesInFragments) {
    Emulator emulator;
    Open();
    // A write of more than one fragment (the instrument ignores so long a
    // line), then a query, which is answered.
    std::string line(9000, ' ');
    line = "*CLS" + line + "\n";
    ASSERT_EQ(Write(line), VI_SUCCESS);
    // Formatted, with a command across the 4096-byte write buffer: the full
    // buffer goes without END (which also ends a line for the instrument),
    // so the command arrives whole.
    std::string lines;
    for (int i = 0; i < 818; ++i) lines += "*CLS\n";  // 4090 bytes
    ASSERT_EQ(viPrintf(vi, "%s  *IDN?\n", lines.c_str()), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
}

TEST_F(Vxi11, TimeOutThenTheNextQueryIsAnswered) {
    Emulator emulator({"--fail-no-reply", "*OPC?"});
    Open(300);
    std::string reply;
    ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(reply), VI_ERROR_TMO);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(1300));  // the device's time-out, not ours plus grace
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
}

TEST_F(Vxi11, ClearStatusByteAndTrigger) {
    Emulator emulator;
    Open();
    ViUInt16 stb = 0xFFFF;
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 16, 16);  // a reply waits
    ASSERT_EQ(viClear(vi), VI_SUCCESS);
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 16, 0);  // the device dropped it
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_ON), VI_ERROR_INV_PROT);
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
}

TEST_F(Vxi11, InstrumentClosingIsAnErrorNotACrash) {
    Emulator emulator({"--fail-close-after", "1"});
    Open();
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    ViStatus st = Read(reply);
    if (st == VI_SUCCESS) st = Write("*IDN?\n");
    if (st == VI_SUCCESS) st = Read(reply);
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(Write("*IDN?\n"), VI_ERROR_CONN_LOST);  // and stays so
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_CONN_LOST);
}

// viClose aborts the blocked read through the abort channel: the
// instrument ends it with its "abort" error, and the link is then destroyed
// in order (the emulator's transcript shows both).
TEST_F(Vxi11, CloseAbortsABlockedRead) {
    char path[] = "/tmp/varnel-transcript-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        Emulator emulator({"--fail-no-reply", "*OPC?", "--transcript"}, path);
        Open(VI_TMO_INFINITE);
        ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
        std::atomic<ViStatus> result{1};
        std::thread reader([&] {
            std::string reply;
            result = Read(reply);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(result.load(), 1);  // still blocked
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
        reader.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(result.load(), VI_ERROR_ABORT);
    }
    std::ifstream in(path);
    const std::string transcript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    const std::size_t aborted = transcript.find("aborted (device_abort)");
    EXPECT_NE(aborted, std::string::npos) << transcript;
    EXPECT_NE(transcript.find("destroy_link", aborted == std::string::npos ? 0 : aborted), std::string::npos)
        << transcript;
}

// The emulator's portmapper answers a search's broadcast on loopback (at
// 127.255.255.255, its port), from 127.0.0.1: the instrument is found, and
// opens.
TEST_F(Vxi11, FoundByItsPortmapperBroadcast) {
    Emulator emulator;
    setenv("VARNEL_VISA_FIND_BROADCAST_PORT", emulator.value.c_str(), 1);
    setenv("VARNEL_VISA_FIND_DEVICES", "/nonexistent", 1);
    setenv("VARNEL_VISA_ALIASES", "", 1);
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = "";
    const ViStatus st = viFindRsrc(rm, "TCPIP?*::INSTR", &list, &count, desc);
    unsetenv("VARNEL_VISA_FIND_BROADCAST_PORT");
    unsetenv("VARNEL_VISA_FIND_DEVICES");
    unsetenv("VARNEL_VISA_ALIASES");
    ASSERT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "TCPIP0::127.0.0.1::inst0::INSTR");
    ASSERT_EQ(viOpen(rm, desc, VI_NO_LOCK, 2000, &vi), VI_SUCCESS);
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
}

}  // namespace
