// The message-based calls beyond read, write and formatted I/O, over the
// real socket to the fake instrument; the calls that socket resources do not
// support; stale handles; the status descriptions.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VisaTestSupport.h"

using namespace std::chrono_literals;
using varnel::test::VisaFixture;

namespace {

using MessageCalls = VisaFixture;

// Reads once, up to 256 bytes, and returns exactly as many bytes as the call reports. The status
// is ignored, so if the call leaves the count at its initial 0 the result is the empty string.
std::string ReadAll(ViSession vi) {
    char buf[256] = {};
    ViUInt32 n = 0;
    viRead(vi, reinterpret_cast<ViPBuf>(buf), sizeof buf, &n);
    return std::string(buf, n);
}

// The reply to Q is known to have been sent before viClear runs, so viClear must drop data already
// waiting for the session. If it did not, the read after R would return "stale\n" instead of
// "fresh\n".
TEST_F(MessageCalls, ClearForgetsWhatWaits) {
    EnableTermChar();
    fake.reply("Q", "stale\n");
    fake.reply("R", "fresh\n");
    ASSERT_EQ(viPrintf(vi, "Q\n"), VI_SUCCESS);
    ASSERT_TRUE(fake.waitForReplies(1));
    // Without this pause the stale reply could still be in transit when viClear runs, and the test
    // would pass without proving that waiting input is dropped.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    ASSERT_EQ(viPrintf(vi, "R\n"), VI_SUCCESS);
    EXPECT_EQ(ReadAll(vi), "fresh\n");
}

// With VI_ATTR_SEND_END_EN off, each write reports its full count yet nothing reaches the socket.
// viFlush(VI_WRITE_BUF) then sends "A" and "B\n" as the single line "AB". "dropped\n" is thrown
// away by the output discard, so the second line is "C" joined to "D".
TEST_F(MessageCalls, SendEndOffHoldsWritesUntilFlushed) {
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ViUInt32 n = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("A"), 1, &n), VI_SUCCESS);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("B\n"), 2, &n), VI_SUCCESS);
    std::this_thread::sleep_for(50ms);
    // The pause gives any early send time to arrive, so an empty byte string shows the data was
    // really held back.
    EXPECT_EQ(fake.bytes(), "");
    EXPECT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
    ASSERT_TRUE(fake.waitForLines(1));
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("dropped\n"), 8, &n), VI_SUCCESS);
    EXPECT_EQ(viFlush(vi, VI_IO_OUT_BUF_DISCARD), VI_SUCCESS);
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("C"), 1, &n), VI_SUCCESS);
    // A write with END sends what was held first.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("D\n"), 2, &n), VI_SUCCESS);
    ASSERT_TRUE(fake.waitForLines(2));
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"AB", "CD"}));
}

TEST_F(MessageCalls, FlushMasks) {
    EnableTermChar();
    // Each mask here is expected to be refused: zero, 0x100, and every pair that asks both to
    // flush and to discard the same buffer.
    for (ViUInt16 bad : {ViUInt16(0), ViUInt16(0x100), ViUInt16(VI_READ_BUF | VI_READ_BUF_DISCARD),
                         ViUInt16(VI_WRITE_BUF | VI_WRITE_BUF_DISCARD), ViUInt16(VI_IO_OUT_BUF | VI_IO_OUT_BUF_DISCARD)}) {
        // The trace prints the mask that failed, since the loop body is the same for all of them.
        SCOPED_TRACE(bad);
        EXPECT_EQ(viFlush(vi, bad), VI_ERROR_INV_MASK);
    }
    // VI_READ_BUF_DISCARD drops what a formatted read left; VI_READ_BUF
    // also reads the rest of a partly buffered reply to its END.
    fake.reply("TWO", "1\n2\n");
    ViInt32 v = 0;
    // %ld consumes "1\n", and the second line "2\n" may stay buffered. The pause gives it time to
    // arrive so the discard below has something to drop; reading 3 afterwards proves it was
    // dropped.
    ASSERT_EQ(viQueryf(vi, "TWO\n", "%ld", &v), VI_SUCCESS);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(viFlush(vi, VI_READ_BUF_DISCARD), VI_SUCCESS);
    fake.reply("X", "3\n");
    ASSERT_EQ(viPrintf(vi, "X\n"), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi, "%ld", &v), VI_SUCCESS);
    EXPECT_EQ(v, 3);
    fake.reply("LONG", "12345,");
    fake.reply("LONG2", "6789\n");
    fake.reply("Y", "4\n");
    char word[8] = "";
    // %5c takes "12345" and leaves "," buffered with no terminator yet. LONG2 makes the fake send
    // "6789\n", and viFlush(VI_READ_BUF) must read on through that newline, so the next scanf sees
    // only "4\n".
    ASSERT_EQ(viQueryf(vi, "LONG\n", "%5c", word), VI_SUCCESS);
    ASSERT_EQ(viPrintf(vi, "LONG2\n"), VI_SUCCESS);
    EXPECT_EQ(viFlush(vi, VI_READ_BUF), VI_SUCCESS);
    ASSERT_EQ(viPrintf(vi, "Y\n"), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi, "%ld", &v), VI_SUCCESS);
    EXPECT_EQ(v, 4);
    // A write flag combined with an input discard flag touches different buffers, so this mask is
    // accepted.
    EXPECT_EQ(viFlush(vi, VI_WRITE_BUF | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
}

// Before the protocol is switched to 488.2 strings, both calls are unsupported and stb keeps its
// preset 99. After the switch, viReadSTB sends "*STB?" and parses the decimal reply.
TEST_F(MessageCalls, StatusByteAndTriggerOver4882Strings) {
    ViUInt16 stb = 99;
    EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(stb, 99);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    fake.reply("*STB?", "16\n");
    fake.send("late reply\n");  // thrown away before the query
    // The pause lets the unsolicited line arrive before viReadSTB. Reading 16 then shows the call
    // discarded the old input rather than parsing "late reply".
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 16);
    EXPECT_EQ(viReadSTB(vi, nullptr), VI_ERROR_USER_BUF);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_ON), VI_ERROR_INV_PROT);
    fake.reply("*STB?", "busy\n");
    stb = 99;
    // A reply that does not parse as a number gives VI_ERROR_IO and leaves stb at its preset 99.
    EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_IO);
    EXPECT_EQ(stb, 99);
    ASSERT_TRUE(fake.waitForLines(3));
    // Exactly three lines shows that the calls refused for a null output or for VI_TRIG_PROT_ON
    // sent nothing, and that the default trigger went out as "*TRG".
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"*STB?", "*TRG", "*STB?"}));
}

TEST_F(MessageCalls, FormattedBufferCallsAndStrings) {
    EnableTermChar();
    ViUInt32 n = 0;
    fake.reply("Q", "5.5\n");
    // The termination character is on, so viBufRead stops at the newline, returns
    // VI_SUCCESS_TERM_CHAR and reports the 4 bytes of "5.5\n".
    EXPECT_EQ(viBufWrite(vi, reinterpret_cast<ViConstBuf>("Q\n"), 2, &n), VI_SUCCESS);
    EXPECT_EQ(n, 2u);
    char buf[16] = {};
    EXPECT_EQ(viBufRead(vi, reinterpret_cast<ViPBuf>(buf), sizeof buf, &n), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(buf, n), "5.5\n");
    EXPECT_EQ(viBufWrite(vi, nullptr, 3, &n), VI_ERROR_USER_BUF);
    // Both buffers at 4096 are accepted. A read buffer of 100 is refused as unsupported,
    // VI_IO_IN_BUF draws only a warning, and 0x40 is rejected as a mask.
    EXPECT_EQ(viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4096), VI_SUCCESS);
    EXPECT_EQ(viSetBuf(vi, VI_READ_BUF, 100), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viSetBuf(vi, VI_IO_IN_BUF, 4096), VI_WARN_NSUP_BUF);
    EXPECT_EQ(viSetBuf(vi, 0x40, 4096), VI_ERROR_INV_MASK);

    char text[64] = {};
    // %0.15lg prints 2.5 without trailing zeros, which gives "CC 2.5;ON\n".
    EXPECT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(text), "CC %0.15lg;%s\n", 2.5, "ON"), VI_SUCCESS);
    EXPECT_STREQ(text, "CC 2.5;ON\n");
    double x = 0;
    char word[16] = {};
    // %15s limits the word to 15 characters plus the terminator, which fits word[16].
    EXPECT_EQ(viSScanf(vi, reinterpret_cast<ViConstBuf>("12.25 volts"), "%lf %15s", &x, word), VI_SUCCESS);
    EXPECT_EQ(x, 12.25);
    EXPECT_STREQ(word, "volts");
    // Text that cannot convert to a double gives VI_ERROR_IO, and an unknown conversion such as %q
    // gives VI_ERROR_INV_FMT.
    EXPECT_EQ(viSScanf(vi, reinterpret_cast<ViConstBuf>("abc"), "%lf", &x), VI_ERROR_IO);
    EXPECT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(text), "%q"), VI_ERROR_INV_FMT);
}

TEST_F(MessageCalls, FilesBothWays) {
    EnableTermChar();
    char path[] = "/tmp/varnel-visa-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file. Only the path is used afterwards, so the
    // descriptor is closed at once.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << "F1\nF2\n";
    }
    ViUInt32 n = 0;
    // The count of 100 exceeds the 6-byte file, so the whole file is sent and the reported count
    // is 6.
    EXPECT_EQ(viWriteFromFile(vi, path, 100, &n), VI_SUCCESS);
    EXPECT_EQ(n, 6u);
    ASSERT_TRUE(fake.waitForLines(2));
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"F1", "F2"}));

    fake.reply("Q", "line one\n");
    // The first round runs with append off, so it replaces "F1\nF2\n" with the 9-byte reply.
    // Setting VI_ATTR_FILE_APPEND_EN afterwards makes the second round add to it, giving two
    // copies. The same registered Q reply answers both rounds.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(viPrintf(vi, "Q\n"), VI_SUCCESS);
        EXPECT_EQ(viReadToFile(vi, path, 100, &n), VI_SUCCESS_TERM_CHAR);
        EXPECT_EQ(n, 9u);
        ASSERT_EQ(viSetAttribute(vi, VI_ATTR_FILE_APPEND_EN, VI_TRUE), VI_SUCCESS);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "line one\nline one\n");
    ::unlink(path);
    // A path inside a missing directory fails in both directions as VI_ERROR_FILE_ACCESS.
    EXPECT_EQ(viWriteFromFile(vi, "/nonexistent/dir/file", 10, &n), VI_ERROR_FILE_ACCESS);
    EXPECT_EQ(viReadToFile(vi, "/nonexistent/dir/file", 10, &n), VI_ERROR_FILE_ACCESS);
}

// Every call that socket resources do not support: VI_ERROR_NSUP_OPER on a
// session, its outputs untouched; VI_ERROR_INV_OBJECT once it is closed.
struct Unsupported {
    // The function's name, shown by SCOPED_TRACE when a row fails.
    const char* name;
    // Runs one unsupported function on the given handle, with out standing in for any buffer,
    // count or address output it takes.
    std::function<ViStatus(ViSession, ViUInt32* out)> call;
};

// Each entry becomes a lambda with no captures. (void)out silences the unused-parameter warning
// for functions that take no output.
#define VARNEL_CALL(expr) [](ViSession s, ViUInt32* out) -> ViStatus { (void)out; return expr; }

const Unsupported kUnsupported[] = {
    {"viReadAsync", VARNEL_CALL(viReadAsync(s, reinterpret_cast<ViPBuf>(out), 4, out))},
    {"viWriteAsync", VARNEL_CALL(viWriteAsync(s, reinterpret_cast<ViConstBuf>("x"), 1, out))},
    {"viIn8", VARNEL_CALL(viIn8(s, 1, 0, reinterpret_cast<ViPUInt8>(out)))},
    {"viIn16", VARNEL_CALL(viIn16(s, 1, 0, reinterpret_cast<ViPUInt16>(out)))},
    {"viIn32", VARNEL_CALL(viIn32(s, 1, 0, out))},
    {"viIn64", VARNEL_CALL(viIn64(s, 1, 0, reinterpret_cast<ViPUInt64>(out)))},
    {"viOut8", VARNEL_CALL(viOut8(s, 1, 0, 1))},
    {"viOut16", VARNEL_CALL(viOut16(s, 1, 0, 1))},
    {"viOut32", VARNEL_CALL(viOut32(s, 1, 0, 1))},
    {"viOut64", VARNEL_CALL(viOut64(s, 1, 0, 1))},
    {"viIn8Ex", VARNEL_CALL(viIn8Ex(s, 1, 0, reinterpret_cast<ViPUInt8>(out)))},
    {"viIn16Ex", VARNEL_CALL(viIn16Ex(s, 1, 0, reinterpret_cast<ViPUInt16>(out)))},
    {"viIn32Ex", VARNEL_CALL(viIn32Ex(s, 1, 0, out))},
    {"viIn64Ex", VARNEL_CALL(viIn64Ex(s, 1, 0, reinterpret_cast<ViPUInt64>(out)))},
    {"viOut8Ex", VARNEL_CALL(viOut8Ex(s, 1, 0, 1))},
    {"viOut16Ex", VARNEL_CALL(viOut16Ex(s, 1, 0, 1))},
    {"viOut32Ex", VARNEL_CALL(viOut32Ex(s, 1, 0, 1))},
    {"viOut64Ex", VARNEL_CALL(viOut64Ex(s, 1, 0, 1))},
    {"viMoveIn8", VARNEL_CALL(viMoveIn8(s, 1, 0, 1, reinterpret_cast<ViAUInt8>(out)))},
    {"viMoveIn16", VARNEL_CALL(viMoveIn16(s, 1, 0, 1, reinterpret_cast<ViAUInt16>(out)))},
    {"viMoveIn32", VARNEL_CALL(viMoveIn32(s, 1, 0, 1, out))},
    {"viMoveIn64", VARNEL_CALL(viMoveIn64(s, 1, 0, 0, reinterpret_cast<ViAUInt64>(out)))},
    {"viMoveOut8", VARNEL_CALL(viMoveOut8(s, 1, 0, 1, reinterpret_cast<ViAUInt8>(out)))},
    {"viMoveOut16", VARNEL_CALL(viMoveOut16(s, 1, 0, 1, reinterpret_cast<ViAUInt16>(out)))},
    {"viMoveOut32", VARNEL_CALL(viMoveOut32(s, 1, 0, 1, out))},
    {"viMoveOut64", VARNEL_CALL(viMoveOut64(s, 1, 0, 0, reinterpret_cast<ViAUInt64>(out)))},
    {"viMoveIn8Ex", VARNEL_CALL(viMoveIn8Ex(s, 1, 0, 1, reinterpret_cast<ViAUInt8>(out)))},
    {"viMoveIn16Ex", VARNEL_CALL(viMoveIn16Ex(s, 1, 0, 1, reinterpret_cast<ViAUInt16>(out)))},
    {"viMoveIn32Ex", VARNEL_CALL(viMoveIn32Ex(s, 1, 0, 1, out))},
    {"viMoveIn64Ex", VARNEL_CALL(viMoveIn64Ex(s, 1, 0, 0, reinterpret_cast<ViAUInt64>(out)))},
    {"viMoveOut8Ex", VARNEL_CALL(viMoveOut8Ex(s, 1, 0, 1, reinterpret_cast<ViAUInt8>(out)))},
    {"viMoveOut16Ex", VARNEL_CALL(viMoveOut16Ex(s, 1, 0, 1, reinterpret_cast<ViAUInt16>(out)))},
    {"viMoveOut32Ex", VARNEL_CALL(viMoveOut32Ex(s, 1, 0, 1, out))},
    {"viMoveOut64Ex", VARNEL_CALL(viMoveOut64Ex(s, 1, 0, 0, reinterpret_cast<ViAUInt64>(out)))},
    {"viMove", VARNEL_CALL(viMove(s, 1, 0, 1, 1, 0, 1, 1))},
    {"viMoveAsync", VARNEL_CALL(viMoveAsync(s, 1, 0, 1, 1, 0, 1, 1, out))},
    {"viMoveEx", VARNEL_CALL(viMoveEx(s, 1, 0, 1, 1, 0, 1, 1))},
    {"viMoveAsyncEx", VARNEL_CALL(viMoveAsyncEx(s, 1, 0, 1, 1, 0, 1, 1, out))},
    {"viMapAddress", VARNEL_CALL(viMapAddress(s, 1, 0, 4, VI_FALSE, VI_NULL, reinterpret_cast<ViPAddr>(out)))},
    {"viMapAddressEx", VARNEL_CALL(viMapAddressEx(s, 1, 0, 4, VI_FALSE, VI_NULL, reinterpret_cast<ViPAddr>(out)))},
    {"viUnmapAddress", VARNEL_CALL(viUnmapAddress(s))},
    {"viMemAlloc", VARNEL_CALL(viMemAlloc(s, 4, reinterpret_cast<ViPBusAddress>(out)))},
    {"viMemFree", VARNEL_CALL(viMemFree(s, 0))},
    {"viMemAllocEx", VARNEL_CALL(viMemAllocEx(s, 4, reinterpret_cast<ViPBusAddress64>(out)))},
    {"viMemFreeEx", VARNEL_CALL(viMemFreeEx(s, 0))},
    {"viGpibControlREN", VARNEL_CALL(viGpibControlREN(s, VI_GPIB_REN_ASSERT))},
    {"viGpibControlATN", VARNEL_CALL(viGpibControlATN(s, 1))},
    {"viGpibSendIFC", VARNEL_CALL(viGpibSendIFC(s))},
    {"viGpibCommand", VARNEL_CALL(viGpibCommand(s, reinterpret_cast<ViConstBuf>("x"), 1, out))},
    {"viGpibPassControl", VARNEL_CALL(viGpibPassControl(s, 1, 0))},
    {"viVxiCommandQuery", VARNEL_CALL(viVxiCommandQuery(s, 1, 0, out))},
    {"viAssertUtilSignal", VARNEL_CALL(viAssertUtilSignal(s, 1))},
    {"viAssertIntrSignal", VARNEL_CALL(viAssertIntrSignal(s, 1, 0))},
    {"viMapTrigger", VARNEL_CALL(viMapTrigger(s, 0, 1, 0))},
    {"viUnmapTrigger", VARNEL_CALL(viUnmapTrigger(s, 0, 1))},
    {"viUsbControlOut", VARNEL_CALL(viUsbControlOut(s, 0, 0, 0, 0, 0, nullptr))},
    {"viUsbControlIn", VARNEL_CALL(viUsbControlIn(s, 0, 0, 0, 0, 4, reinterpret_cast<ViPBuf>(out), reinterpret_cast<ViPUInt16>(out)))},
    {"viPxiReserveTriggers", VARNEL_CALL(viPxiReserveTriggers(s, 0, nullptr, nullptr, reinterpret_cast<ViPInt16>(out)))},
};

TEST_F(MessageCalls, UnsupportedCallsChangeNothing) {
    for (const Unsupported& u : kUnsupported) {
        SCOPED_TRACE(u.name);
        // Two 32-bit words leave room for the 64-bit outputs cast from out. Both words are filled
        // with a known pattern and checked after the calls on the session and on the manager, so a
        // write to either word fails the test.
        ViUInt32 out[2] = {0x5A5A5A5A, 0x5A5A5A5A};
        EXPECT_EQ(u.call(vi, out), VI_ERROR_NSUP_OPER);
        EXPECT_EQ(u.call(rm, out), VI_ERROR_NSUP_OPER);
        EXPECT_EQ(out[0], 0x5A5A5A5Au);
        EXPECT_EQ(out[1], 0x5A5A5A5Au);
        // A made-up handle must be refused as VI_ERROR_INV_OBJECT by every function in the table.
        EXPECT_EQ(u.call(0xDEADBEEF, out), VI_ERROR_INV_OBJECT);
    }
    // viPeek8 and viPoke32 return no status, so only the untouched peeked value and the lack of a
    // crash are checked.
    ViUInt8 peeked = 3;
    viPeek8(vi, nullptr, &peeked);
    viPoke32(vi, nullptr, 1);
    EXPECT_EQ(peeked, 3);
    // The session still works.
    fake.reply("Q", "1\n");
    EnableTermChar();
    ViInt32 v = 0;
    EXPECT_EQ(viQueryf(vi, "Q\n", "%ld", &v), VI_SUCCESS);
}

// Calls on a session after its close (and after its manager's close).
TEST_F(MessageCalls, StaleHandlesAreInvalidObjects) {
    // Each lambda passes arguments that are otherwise acceptable, so only the handle is wrong. The
    // last entry is a second viClose.
    const std::vector<std::function<ViStatus(ViSession)>> calls = {
        [](ViSession s) { return viClear(s); },
        [](ViSession s) { return viFlush(s, VI_WRITE_BUF); },
        [](ViSession s) { ViUInt16 b; return viReadSTB(s, &b); },
        [](ViSession s) { return viAssertTrigger(s, 0); },
        [](ViSession s) { return viLock(s, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr); },
        [](ViSession s) { return viUnlock(s); },
        [](ViSession s) { return viDisableEvent(s, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH); },
        [](ViSession s) { return viDiscardEvents(s, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH); },
        [](ViSession s) { ViUInt32 n; return viBufWrite(s, reinterpret_cast<ViConstBuf>("x"), 1, &n); },
        [](ViSession s) { ViUInt32 n; char b[4]; return viBufRead(s, reinterpret_cast<ViPBuf>(b), 4, &n); },
        [](ViSession s) { return viSetBuf(s, VI_READ_BUF, 4096); },
        [](ViSession s) { char b[8]; return viSPrintf(s, reinterpret_cast<ViPBuf>(b), "x"); },
        [](ViSession s) { ViUInt32 v; return viGetAttribute(s, VI_ATTR_TMO_VALUE, &v); },
        [](ViSession s) { return viSetAttribute(s, VI_ATTR_TCPIP_NODELAY, VI_TRUE); },
        [](ViSession s) { return viClose(s); },
    };
    // After the close, every call on the same handle value must be refused, including another
    // close.
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](vi), VI_ERROR_INV_OBJECT);
    }
    // The handle value is copied before rm is cleared, so the closed manager can still be passed
    // to the calls below.
    const ViSession oldRm = rm;
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    rm = VI_NULL;
    ViUInt16 type = 0, num = 0;
    EXPECT_EQ(viParseRsrc(oldRm, "TCPIP::h::1::SOCKET", &type, &num), VI_ERROR_INV_OBJECT);
    ViFindList list = 0;
    EXPECT_EQ(viFindRsrc(oldRm, "?*", &list, nullptr, nullptr), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(oldRm), VI_ERROR_INV_OBJECT);
}

TEST(StatusDescriptions, EveryStandardCode) {
    // Every status code that visa.h defines, read from the header itself.
    std::ifstream header(VARNEL_VISA_HEADER);
    ASSERT_TRUE(header.good());
    std::stringstream text;
    text << header.rdbuf();
    // Group 1 is the code's name, group 2 the optional "_VI_ERROR + " prefix, and group 3 the hex
    // digits.
    const std::regex define(R"(#define (VI_(?:SUCCESS|WARN|ERROR)\w*) \((_VI_ERROR \+ )?0x([0-9A-F]+)L\))");
    int count = 0;
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), define), end; it != end; ++it) {
        const std::string name = (*it)[1];
        SCOPED_TRACE(name);
        unsigned long value = std::stoul((*it)[3], nullptr, 16);
        // Error codes are written as an offset from _VI_ERROR, and the test adds 0x80000000 for
        // them. For example, an offset of 0x3FFF0000 becomes 0xBFFF0000, which the cast to the
        // signed ViStatus makes negative.
        if ((*it)[2].matched) value += 0x80000000ul;
        char desc[256];
        EXPECT_EQ(viStatusDesc(VI_NULL, static_cast<ViStatus>(value), desc), VI_SUCCESS);
        // The description must begin with the code's own name followed by a colon.
        EXPECT_EQ(std::string(desc).substr(0, name.size() + 1), name + ":");
        ++count;
    }
    // If the header's layout stopped matching the regex, the loop would check nothing and still
    // pass; the fixed count catches that.
    EXPECT_EQ(count, 99) << "the header's status codes were found";
    char desc[256];
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_SUCCESS, desc), VI_SUCCESS);
    // A value the library does not know draws VI_WARN_UNKNOWN_STATUS rather than an error.
    EXPECT_EQ(viStatusDesc(VI_NULL, 0x3FFF7777, desc), VI_WARN_UNKNOWN_STATUS);
}

}  // namespace
