// The opt-in instrument status check (DriverSetup entry StatusCheck:On)
// against the emulator, with every line it received read from its transcript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "EmulatorHarness.h"
#include "visa.h"

namespace varnel::test {
namespace {

using emulator::test::RunningEmulator;

// Each test opens its own driver session through Open against a fresh emulator. Received reads
// only the emulator lines that have not been read before.
class StatusCheck : public ::testing::Test {
protected:
    std::string Resource() const { return "TCPIP::127.0.0.1::" + std::to_string(emu.port()) + "::SOCKET"; }

    // The second argument asks for the identity query at init, which is why "*IDN?" shows up among
    // the init lines. io is taken only when a session was made; on a refused option vi stays 0.
    ViStatus Open(const char* options) {
        const ViStatus status = Varnel_InitWithOptions(const_cast<ViRsrc>(Resource().c_str()), VI_TRUE, VI_FALSE,
                                                       options, &vi);
        if (vi != 0) io = SessionOf(vi).GetInstrumentSession();
        return status;
    }
    void TearDown() override {
        // Tests that close their own session set vi back to 0 so it is not closed twice.
        if (vi != 0) Varnel_close(vi);
    }

    // The lines the emulator received since the last call (the first call:
    // since the start), read once a marker query on the session's own
    // connection has been answered, so every earlier line has been handled.
    std::vector<std::string> Received() {
        char reply[256] = {};
        // The marker goes straight to the VISA session, not through the driver, so no status query
        // follows it. "%*T" drops the rest of the reply line. A failed marker yields one sentinel
        // line, so any comparison fails visibly.
        if (viQueryf(io, "*IDN?\n", "%255[^\n]%*T", reply) < 0) return {"(marker not answered)"};
        std::vector<std::string> lines;
        const std::vector<std::string> transcript = emu.transcript();
        for (std::size_t i = seen; i < transcript.size(); ++i) {
            const std::size_t at = transcript[i].find("< ");
            // Transcript entries holding "< " are lines the emulator received; the text after it
            // is the line itself.
            if (at != std::string::npos) lines.push_back(transcript[i].substr(at + 2));
        }
        // seen moves past the marker too, so the next call starts after it.
        seen = transcript.size();
        // The marker is the last line received, so it is removed.
        if (!lines.empty()) lines.pop_back();  // the marker
        return lines;
    }

    TempStore store;
    RunningEmulator emu;  // a QVX M1: 30 A
    ViSession vi = 0;
    ViSession io = 0;
    // Index of the first transcript entry not yet returned by Received.
    std::size_t seen = 0;
};

using Lines = std::vector<std::string>;

TEST_F(StatusCheck, InitializationClearsTheStatusAndChecksTheIdentityQuery) {
    ASSERT_EQ(VI_SUCCESS, Open("DriverSetup=StatusCheck:On"));
    // With the check on, init sends "*CLS" first, and each command, the identity query included,
    // is followed by one "*ESR?".
    EXPECT_EQ(Lines({"*CLS", "*ESR?", "*IDN?", "*ESR?"}), Received());
    ViBoolean query = VI_FALSE;
    ASSERT_EQ(VI_SUCCESS, Varnel_GetAttributeViBoolean(vi, VI_NULL, VARNEL_ATTR_QUERY_INSTRUMENT_STATUS, &query));
    EXPECT_EQ(VI_TRUE, query);
}

TEST_F(StatusCheck, RejectedCommandsFailNamingTheBitsAndTheLine) {
    // The entry wins over the option, any case.
    ASSERT_EQ(VI_SUCCESS, Open("QueryInstrStatus=0, DriverSetup=statuscheck:ON"));
    // Discards the init lines so each case sees only its own.
    Received();
    const struct {
        const char* what;
        ViStatus (*call)(ViSession);
        // line is null for the attribute row, whose exact command is not fixed here; the test then
        // checks only its shape.
        const char* line;
    } cases[] = {
        {"beyond the rating", [](ViSession v) { return Varnel_SetConstantCurrent(v, 100); }, "CC 100"},
        {"sweep of 2000 steps",
         [](ViSession v) { return Varnel_ConfigureCurrentSweep(v, 0, 5, 20, 0, 2000); }, "SWCSET 0,5,20,0,2000"},
        {"limit beyond the rating", [](ViSession v) { return Varnel_SetAttributeViReal64(v, VI_NULL,
                                                                  VARNEL_ATTR_CURRENT_LIMIT, 1e9); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ViStatus status = c.call(vi);
        const Lines sent = Received();
        // One command line plus exactly one status query.
        ASSERT_EQ(2u, sent.size());
        EXPECT_EQ("*ESR?", sent[1]);
        EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, status);
        const RecordedError error = ReadError(vi);
        EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, error.code);
        EXPECT_NE(std::string::npos, error.text.find("execution error (event status bits 0x10)")) << error.text;
        EXPECT_NE(std::string::npos, error.text.find("after the line '" + sent[0] + "'")) << error.text;
        if (c.line != nullptr) {
            EXPECT_EQ(c.line, sent[0]);
        }
    }
    // The session stays usable, and a valid command gives one "*ESR?".
    EXPECT_EQ(VI_SUCCESS, Varnel_SetConstantCurrent(vi, 2.5));
    EXPECT_EQ(Lines({"CC 2.5", "*ESR?"}), Received());
    ViReal64 volts = 0;
    EXPECT_EQ(VI_SUCCESS, Varnel_MeasureVoltage(vi, &volts));
    EXPECT_EQ(Lines({"MV", "*ESR?"}), Received());
}

TEST_F(StatusCheck, DirectIoIsNotCheckedAndTheErrorQueryReportsIt) {
    ASSERT_EQ(VI_SUCCESS, Open("DriverSetup=StatusCheck:On"));
    Received();
    ViInt64 count = 0;
    // Six bytes: "BOGUS" and its line feed.
    ASSERT_EQ(VI_SUCCESS, Varnel_viWrite(vi, 6, reinterpret_cast<ViConstBuf>("BOGUS\n"), &count));
    EXPECT_EQ(Lines({"BOGUS"}), Received());
    ViInt32 code = -1;
    char message[256] = {};
    // The error query asks "*ESR?" itself and turns the bits, here 32, into the message.
    ASSERT_EQ(VI_SUCCESS, Varnel_error_query(vi, &code, message));
    EXPECT_EQ(32, code);
    EXPECT_STREQ("The load reported command error.", message);
    // The second query gives 0 because reading the register cleared it.
    ASSERT_EQ(VI_SUCCESS, Varnel_error_query(vi, &code, message));  // reading cleared it
    EXPECT_EQ(0, code);
    EXPECT_STREQ("No error.", message);
    EXPECT_EQ(Lines({"*ESR?", "*ESR?"}), Received());
}

TEST_F(StatusCheck, TheQueryStatusAttributeSwitchesTheCheck) {
    ASSERT_EQ(VI_SUCCESS, Open("DriverSetup=StatusCheck:On"));
    Received();
    ASSERT_EQ(VI_SUCCESS, Varnel_SetAttributeViBoolean(vi, VI_NULL, VARNEL_ATTR_QUERY_INSTRUMENT_STATUS, VI_FALSE));
    // With the check off, the rejection is never asked for, so its bit stays set in the
    // instrument.
    EXPECT_EQ(VI_SUCCESS, Varnel_SetConstantCurrent(vi, 100));  // not asked: not known
    EXPECT_EQ(Lines({"CC 100"}), Received());
    ASSERT_EQ(VI_SUCCESS, Varnel_SetAttributeViBoolean(vi, VI_NULL, VARNEL_ATTR_QUERY_INSTRUMENT_STATUS, VI_TRUE));
    // Once the check is back on, the first "*ESR?" still sees the bit left by "CC 100", so a valid
    // command fails once; the second call succeeds.
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, Varnel_SetConstantCurrent(vi, 3));  // the old bit
    EXPECT_EQ(VI_SUCCESS, Varnel_SetConstantCurrent(vi, 3));
    EXPECT_EQ(Lines({"CC 3", "*ESR?", "CC 3", "*ESR?"}), Received());
    // The device clear runs no check.
    EXPECT_EQ(VI_SUCCESS, Varnel_SystemClear(vi));
    EXPECT_EQ(Lines({"CL"}), Received());
}

TEST_F(StatusCheck, WithoutTheEntryNothingAsksTheStatus) {
    // QueryInstrStatus=1 alone does not turn the check on; only the DriverSetup entry does.
    for (const char* options : {"", "QueryInstrStatus=1", "DriverSetup=StatusCheck:Off"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(VI_SUCCESS, Open(options));
        EXPECT_EQ(Lines({"*IDN?"}), Received());
        EXPECT_EQ(VI_SUCCESS, Varnel_SetConstantCurrent(vi, 100));
        EXPECT_EQ(VI_SUCCESS, Varnel_ConfigureCurrentSweep(vi, 0, 5, 20, 0, 2000));
        ViInt32 code = -1;
        char message[256] = {};
        // With the check off, the error query sends nothing: Received shows only the two commands.
        EXPECT_EQ(VI_SUCCESS, Varnel_error_query(vi, &code, message));
        EXPECT_EQ(0, code);
        EXPECT_STREQ("No error.", message);
        EXPECT_EQ(Lines({"CC 100", "SWCSET 0,5,20,0,2000"}), Received());
        Varnel_close(vi);
        vi = 0;
    }
}

TEST_F(StatusCheck, BadEntryValuesAreRefused) {
    EXPECT_EQ(IVI_ERROR_BAD_OPTION_VALUE, Open("DriverSetup=StatusCheck:Maybe"));
    EXPECT_EQ(0u, vi);
    // The refusal is recorded with no session, and the message quotes the bad value.
    EXPECT_NE(std::string::npos, ReadError(VI_NULL).text.find("'Maybe'"));
}

TEST(StatusCheckStore, TheStoreDriverSetupTurnsItOn) {
    RunningEmulator emu;
    const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(emu.port()) + "::SOCKET";
    // A logical name from the configuration store carries the same DriverSetup entry, lowercase
    // "on" here, and turns the check on.
    TempStore store(R"(<IviConfigStore><SoftwareModule name="Varnel"/>
  <HardwareAsset name="bench" resource=")" + resource + R"("/>
  <DriverSession name="Checked" softwareModule="Varnel" hardwareAsset="bench" driverSetup="StatusCheck:on"/>
</IviConfigStore>)");
    ViSession vi = 0;
    ASSERT_EQ(VI_SUCCESS, Varnel_InitWithOptions(const_cast<ViRsrc>("Checked"), VI_TRUE, VI_FALSE, "", &vi));
    EXPECT_EQ(IVI_ERROR_INSTRUMENT_STATUS, Varnel_SetConstantCurrent(vi, 100));
    Varnel_close(vi);
}

TEST(StatusCheckSimulated, SendsNothingAndFindsNoError) {
    TempStore store;
    ViSession vi = 0;
    ASSERT_EQ(VI_SUCCESS, Varnel_InitWithOptions(const_cast<ViRsrc>("Sim"), VI_FALSE, VI_FALSE,
                                                 "Simulate=1, DriverSetup=StatusCheck:On", &vi));
    // 100 is beyond the rating, yet simulation sends nothing, so no error is found.
    EXPECT_EQ(VI_SUCCESS, Varnel_SetConstantCurrent(vi, 100));
    ViInt32 code = -1;
    char message[256] = {};
    EXPECT_EQ(VI_SUCCESS, Varnel_error_query(vi, &code, message));
    EXPECT_EQ(0, code);
    EXPECT_STREQ("No error.", message);
    Varnel_close(vi);
}

}  // namespace
}  // namespace varnel::test
