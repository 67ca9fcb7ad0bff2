// Our VISA over a serial line: the emulator's pseudo-terminal. A
// pseudo-terminal ignores line settings, so the settings are read back from
// the device with tcgetattr, not seen in their effect.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EmulatorChild.h"
#include "visa.h"

namespace {

// "--pty" is put before any extra emulator arguments. The inherited value is used as the device
// path: Resource wraps it as "ASRL" + path + "::INSTR".
struct Pty : varnel::test::EmulatorChild {
    explicit Pty(std::vector<std::string> extra = {}) : EmulatorChild(With(std::move(extra)), "pty ") {}
    static std::vector<std::string> With(std::vector<std::string> extra) {
        extra.insert(extra.begin(), "--pty");
        return extra;
    }
    std::string Resource() const { return "ASRL" + value + "::INSTR"; }
};

// This is the emulator's reply to *IDN?, 17 bytes including the line feed.
const std::string kIdn = "QVX M1 LOAD 1.05\n";

struct Serial : ::testing::Test {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;

    // viOpen is called with an open time-out of 0, and the I/O time-out is set afterwards. A
    // failed ASSERT here returns only from Open, not from the test.
    void Open(const Pty& pty, ViUInt32 timeout = 2000) {
        ASSERT_FALSE(pty.value.empty());
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, pty.Resource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
    }
    // Closing the resource manager also closes vi, so vi is never closed on its own here.
    void TearDown() override {
        if (rm != VI_NULL) viClose(rm);
    }
    ViStatus Write(const std::string& text) {
        ViUInt32 n = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
    }
    // text receives exactly the n bytes transferred, even when the status is an error or a
    // time-out.
    ViStatus Read(std::string& text, ViUInt32 cnt = 256) {
        std::vector<unsigned char> buf(cnt);
        ViUInt32 n = 0;
        const ViStatus st = viRead(vi, buf.data(), cnt, &n);
        text.assign(reinterpret_cast<char*>(buf.data()), n);
        return st;
    }
};

TEST_F(Serial, DefaultsAndAttributes) {
    Pty pty;
    Open(pty);
    struct U16Case {
        ViAttr attr;
        ViUInt16 value;
    };
    // The serial defaults are 8 data bits, no parity, one stop bit and no flow control. Input ends
    // at the termination character, and output appends nothing.
    const U16Case defaults[] = {
        {VI_ATTR_INTF_TYPE, VI_INTF_ASRL},         {VI_ATTR_ASRL_DATA_BITS, 8},
        {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},   {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE}, {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
        {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
    };
    for (const U16Case& c : defaults) {
        // v starts at 0xFFFF so that a success which wrote nothing is caught.
        ViUInt16 v = 0xFFFF;
        EXPECT_EQ(viGetAttribute(vi, c.attr, &v), VI_SUCCESS) << std::hex << c.attr;
        EXPECT_EQ(v, c.value) << std::hex << c.attr;
    }
    ViUInt32 baud = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_BAUD, &baud), VI_SUCCESS);
    EXPECT_EQ(baud, 9600u);
    ViUInt8 term = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &term), VI_SUCCESS);
    EXPECT_EQ(term, '\n');
    char text[256] = "";
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INSTR");
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    EXPECT_EQ(text, pty.Resource());
    // Socket attributes do not exist on a serial session, for either get or set.
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, text), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TCPIP_NODELAY, VI_TRUE), VI_ERROR_NSUP_ATTR);
    // Serial attributes are not a socket's.
    ViSession none = VI_NULL;
    EXPECT_EQ(viOpen(rm, "ASRL/dev/varnel-no-such-port::INSTR", VI_NO_LOCK, 0, &none), VI_ERROR_RSRC_NFOUND);
}

TEST_F(Serial, SettingsReachTheDevice) {
    Pty pty;
    Open(pty);
    const struct {
        ViAttr attr;
        ViAttrState value;
        ViStatus expected;
    } sets[] = {
        // (Data bits and parity are left alone: a pseudo-terminal keeps 8
        // bits without parity.)
        {VI_ATTR_ASRL_BAUD, 19200, VI_SUCCESS},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO, VI_SUCCESS},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS, VI_SUCCESS},
        // Refused, leaving the settings above in force.
        {VI_ATTR_ASRL_BAUD, 12345, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_DATA_BITS, 9, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_LAST_BIT, VI_ERROR_NSUP_ATTR_STATE},
    };
    // The refused values come after the accepted ones, so the checks below show that a refusal
    // leaves earlier settings in force.
    for (const auto& c : sets) EXPECT_EQ(viSetAttribute(vi, c.attr, c.value), c.expected) << std::hex << c.attr;
    ViUInt32 baud = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_BAUD, &baud), VI_SUCCESS);
    EXPECT_EQ(baud, 19200u);
    // The device is opened separately so tcgetattr can read its settings. O_NOCTTY keeps it from
    // becoming the controlling terminal, and O_NONBLOCK keeps the open from waiting.
    const int fd = open(pty.value.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & ICANON);  // raw
}

TEST_F(Serial, RepliesEndAtTheLineFeed) {
    Pty pty;
    Open(pty);
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    // Two replies that may arrive together: one read each.
    ASSERT_EQ(Write("*IDN?\n*ESR?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "0\n");
    // In pieces by the count.
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    // A count of 5 returns VI_SUCCESS_MAX_CNT with the first five bytes. The next read returns the
    // remaining 12, ending at the line feed.
    EXPECT_EQ(Read(reply, 5), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn.substr(5));
    // The driver's formatted queries.
    char model[64] = "";
    // %63s leaves room for the terminating null in the 64-byte model buffer.
    ASSERT_EQ(viQueryf(vi, "*IDN?\n", "QVX %63s%*T", model), VI_SUCCESS);
    EXPECT_STREQ(model, "M1");
    // END out as the termination character.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    // With END out set to the termination character, the driver appends the line feed itself, so
    // "*IDN?" without one is still answered.
    ASSERT_EQ(Write("*IDN?"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
}

TEST_F(Serial, TimeOutClearAndClose) {
    // The emulator is started so that *OPC? gets no reply, letting a read run into the 300 ms
    // time-out.
    Pty pty({"--fail-no-reply", "*OPC?"});
    Open(pty, 300);
    std::string reply;
    ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_ERROR_TMO);
    // The answer to *IDN? after the time-out shows the timed-out read left nothing behind.
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    // viClear drops what waits; the next query is answered.
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    // The pause lets the whole reply arrive, so AVAIL_NUM can count all 17 bytes before viClear
    // discards them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ViUInt32 avail = 0;
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &avail), VI_SUCCESS);
    EXPECT_EQ(avail, kIdn.size());
    ASSERT_EQ(viClear(vi), VI_SUCCESS);
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_ASRL_AVAIL_NUM, &avail), VI_SUCCESS);
    EXPECT_EQ(avail, 0u);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdn);
    // viClose wakes a read blocked without a time-out.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
    // result starts at 1, a status the blocked read is not expected to return, so "still 1" means
    // the read has not returned.
    std::atomic<ViStatus> result{1};
    std::thread reader([&] {
        std::string r;
        result = Read(r);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    reader.join();
    // viClose makes the blocked read return an error status. Afterwards rm is still closed by
    // TearDown.
    EXPECT_LT(result.load(), 0);
}

}  // namespace
