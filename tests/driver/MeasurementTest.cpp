// The measurement functions: the query line, the parsed reply, VISA failures
// passed through, the null output, simulation, and a Range outside its map.
#include <string>

#include "IviSession.h"
#include "LiveSession.h"

namespace varnel::test {
namespace {

using PlainCall = ViStatus(_VI_FUNC*)(ViSession, ViReal64*);
using RangeCall = ViStatus(_VI_FUNC*)(ViSession, ViInt32, ViReal64*);

// Exactly one of plain and ranged is set in each table row, and Measure calls the ranged one when
// it is set; line is the full line the driver is expected to send, with its "\n"; badRange is used
// only for ranged rows, so it is 0 in plain rows.
struct MeasureCase {
    const char* name;  // the function's own name, as errors give it
    PlainCall plain;   // a function without Range, or
    RangeCall ranged;  // one with Range, called with range
    ViInt32 range;
    const char* line;
    ViInt32 badRange;  // a Range without a token
};

// For a ranged row, the number in line is the token expected for range, e.g.
// Varnel_MeasureDCVoltage at VARNEL_VAL_DC_VOLTAGE_RANGE_RANGE60V must send "MD 2".
const MeasureCase kMeasureCases[] = {
    {"Varnel_MeasureVoltage", Varnel_MeasureVoltage, nullptr, 0, "MV\n", 0},
    {"Varnel_MeasureDCVoltage", nullptr, Varnel_MeasureDCVoltage, VARNEL_VAL_DC_VOLTAGE_RANGE_RANGE60V, "MD 2\n", 7},
    {"Varnel_MeasureCurrent", Varnel_MeasureCurrent, nullptr, 0, "MCFR\n", 0},
    {"Varnel_MeasureCurrentAtRange", nullptr, Varnel_MeasureCurrentAtRange, VARNEL_VAL_CURRENT_RANGE_MEDIUM, "MC 2\n",
     7},
    {"Varnel_MeasurePower", Varnel_MeasurePower, nullptr, 0, "MW\n", 0},
    {"Varnel_MeasureNoiseVoltage", nullptr, Varnel_MeasureNoiseVoltage, VARNEL_VAL_NOISE_VOLTAGE_RANGE_RANGE3V,
     "MN 2\n", 3},
    {"Varnel_MeasureRippleVoltage", nullptr, Varnel_MeasureRippleVoltage, VARNEL_VAL_NOISE_VOLTAGE_RANGE_RANGE30_0MV,
     "MR 1\n", -1},
    {"Varnel_MeasureNoisePower", Varnel_MeasureNoisePower, nullptr, 0, "MP\n", 0},
    {"Varnel_MeasureSimplifiedCurrent", nullptr, Varnel_MeasureSimplifiedCurrent, VARNEL_VAL_CURRENT_RANGE_LOW,
     "BMC 3\n", 4},
    {"Varnel_MeasureSimplifiedPower", Varnel_MeasureSimplifiedPower, nullptr, 0, "BMW\n", 0},
};

ViStatus Measure(const MeasureCase& c, ViSession vi, ViReal64* val) {
    return c.ranged != nullptr ? c.ranged(vi, c.range, val) : c.plain(vi, val);
}

// Drops the last character, the "\n", so "MV\n" becomes the key "MV" the fake instrument answers
// to; every line in the tables ends in "\n".
std::string Line(const char* line) { return std::string(line, std::string(line).size() - 1); }

using Measurements = LiveSession;

// value runs 1.5, 2.5, … 10.5 over the ten rows, so each row expects its own number, e.g. reply
// "-1.500000 V extra" must parse to -1.5; the trailing unit text must be read and dropped too, as
// NothingLeftToRead checks.
TEST_F(Measurements, SendTheirQueryAndParseTheReply) {
    double value = 0.5;
    for (const MeasureCase& c : kMeasureCases) {
        value += 1.0;
        instrument.reply(Line(c.line), std::to_string(-value) + " V extra\n");
        ViReal64 val = 0;
        EXPECT_EQ(VI_SUCCESS, Measure(c, vi, &val)) << c.name;
        EXPECT_DOUBLE_EQ(-value, val) << c.name;
        EXPECT_EQ(c.line, Received()) << c.name;
        EXPECT_TRUE(NothingLeftToRead()) << c.name;
    }
}

TEST_F(Measurements, ReplyThatIsNotANumberAndTimeOutGiveTheVisaStatusUnrecorded) {
    // A short VISA time-out keeps each unanswered query to 200 ms.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(io, VI_ATTR_TMO_VALUE, 200));
    for (const MeasureCase& c : kMeasureCases) {
        // A recorded error set before each call shows that neither the parse failure nor the
        // time-out overwrites it.
        IviSession_SetError(vi, 42, "earlier error");
        instrument.reply(Line(c.line), "abc\n");
        ViReal64 val = 0;
        EXPECT_EQ(VI_ERROR_IO, Measure(c, vi, &val)) << c.name;
        instrument.noReply(Line(c.line));
        EXPECT_EQ(VI_ERROR_TMO, Measure(c, vi, &val)) << c.name;
        // Each of the two calls sends the line once, so it appears twice.
        EXPECT_EQ(std::string(c.line) + c.line, Received()) << c.name;
        EXPECT_EQ("earlier error", ReadError(vi).text) << c.name;
    }
}

TEST_F(Measurements, NullValIsRecordedWithTheFunctionsNameAndNothingIsSent) {
    for (const MeasureCase& c : kMeasureCases) {
        // The null check comes before any I/O, so Received stays empty.
        EXPECT_EQ(IVI_ERROR_NULL_POINTER, Measure(c, vi, nullptr)) << c.name;
        EXPECT_EQ(std::string("Null pointer passed for function '") + c.name + "', parameter 'Val'.",
                  ReadError(vi).text);
        EXPECT_EQ("", Received()) << c.name;
    }
}

TEST_F(Measurements, RangeWithoutATokenFailsAndSendsNothing) {
    for (const MeasureCase& c : kMeasureCases) {
        if (c.ranged == nullptr) continue;
        ViReal64 val = 3.25;
        // Val keeps 3.25: a failed conversion writes nothing. The message carries the raw value,
        // e.g. badRange 7 gives "value '7'".
        EXPECT_EQ(IVI_ERROR_CANNOT_RECOVER, c.ranged(vi, c.badRange, &val)) << c.name;
        EXPECT_EQ("Failure cannot recover.  Could not convert defined value '" + std::to_string(c.badRange) +
                      "' to an instrument command.",
                  ReadError(vi).text)
            << c.name;
        EXPECT_EQ(3.25, val) << c.name;
        EXPECT_EQ("", Received()) << c.name;
    }
}

using MeasurementsSimulated = SimulatedSession;

TEST_F(MeasurementsSimulated, GiveZeroLookAtNoRangeAndStillCheckVal) {
    for (const MeasureCase& c : kMeasureCases) {
        ViReal64 val = 99;
        EXPECT_EQ(VI_SUCCESS, Measure(c, vi, &val)) << c.name;
        EXPECT_EQ(0.0, val) << c.name;
        EXPECT_EQ(IVI_ERROR_NULL_POINTER, Measure(c, vi, nullptr)) << c.name;
        EXPECT_EQ(std::string("Null pointer passed for function '") + c.name + "', parameter 'Val'.",
                  ReadError(vi).text);
    }
    for (const MeasureCase& c : kMeasureCases) {
        if (c.ranged == nullptr) continue;
        ViReal64 val = 99;
        // In simulation even a Range with no token succeeds and gives 0, so the range is not
        // looked up there.
        EXPECT_EQ(VI_SUCCESS, c.ranged(vi, c.badRange, &val)) << c.name;
        EXPECT_EQ(0.0, val) << c.name;
    }
}

TEST(MeasurementsFrame, HandleNamingNoSessionLeavesValAlone) {
    for (const MeasureCase& c : kMeasureCases) {
        ViReal64 val = 4.5;
        // 12345 names no open session; the call fails before touching Val.
        EXPECT_EQ(IVI_ERROR_INVALID_SESSION_HANDLE, Measure(c, 12345, &val)) << c.name;
        EXPECT_EQ(4.5, val);
    }
}

}  // namespace
}  // namespace varnel::test
