// The sweep tests: configure and start lines, and the step results and
// pass/fail verdicts read back as the instrument's text (the empty text in
// simulation). The end-step counts are attributes.
#include "Commands.h"
#include "Export.h"

using varnel::QueryText;
using varnel::SendCommand;

// Sends one SWCSET line. Each real goes out with %0.15lg, up to 15 significant digits without
// trailing zeros, so StartLevel 1.5, StopLevel 10, DwellTime 0.1, VoltageThreshold 2 and StepCount
// 5 give 'SWCSET 1.5,10,0.1,2,5'. The values are passed as given, unchecked.
VARNEL_API ViStatus Varnel_ConfigureCurrentSweep(ViSession Vi, ViReal64 StartLevel, ViReal64 StopLevel,
                                                 ViReal64 DwellTime, ViReal64 VoltageThreshold, ViInt32 StepCount) {
    return SendCommand(Vi, "SWCSET %0.15lg,%0.15lg,%0.15lg,%0.15lg,%ld\n", StartLevel, StopLevel, DwellTime, VoltageThreshold, StepCount);
}
// The pass/fail limits of the current sweep, in the same %0.15lg form.
VARNEL_API ViStatus Varnel_ConfigureCurrentSweepTest(ViSession Vi, ViReal64 LowLimit, ViReal64 HighLimit) {
    return SendCommand(Vi, "SWCTSET %0.15lg,%0.15lg\n", LowLimit, HighLimit);
}
// Only sends the start line; nothing here checks that a configure call came first.
VARNEL_API ViStatus Varnel_StartCurrentSweep(ViSession Vi) { return SendCommand(Vi, "SWCSTART\n"); }

// Same fields and order as the current sweep, sent under SWPSET.
VARNEL_API ViStatus Varnel_ConfigurePowerSweep(ViSession Vi, ViReal64 StartLevel, ViReal64 StopLevel,
                                               ViReal64 DwellTime, ViReal64 VoltageThreshold, ViInt32 StepCount) {
    return SendCommand(Vi, "SWPSET %0.15lg,%0.15lg,%0.15lg,%0.15lg,%ld\n", StartLevel, StopLevel, DwellTime, VoltageThreshold, StepCount);
}
VARNEL_API ViStatus Varnel_ConfigurePowerSweepTest(ViSession Vi, ViReal64 LowLimit, ViReal64 HighLimit) {
    return SendCommand(Vi, "SWPTSET %0.15lg,%0.15lg\n", LowLimit, HighLimit);
}
VARNEL_API ViStatus Varnel_StartPowerSweep(ViSession Vi) { return SendCommand(Vi, "SWPSTART\n"); }

// Same fields and order again, sent under SWRSET.
VARNEL_API ViStatus Varnel_ConfigureConductanceSweep(ViSession Vi, ViReal64 StartLevel, ViReal64 StopLevel,
                                                     ViReal64 DwellTime, ViReal64 VoltageThreshold, ViInt32 StepCount) {
    return SendCommand(Vi, "SWRSET %0.15lg,%0.15lg,%0.15lg,%0.15lg,%ld\n", StartLevel, StopLevel, DwellTime, VoltageThreshold, StepCount);
}
// Only the fine step and the dwell time; no threshold or step count.
VARNEL_API ViStatus Varnel_ConfigureFineConductanceSweep(ViSession Vi, ViReal64 FineStep, ViReal64 DwellTime) {
    return SendCommand(Vi, "SWRFSET %0.15lg,%0.15lg\n", FineStep, DwellTime);
}
VARNEL_API ViStatus Varnel_StartConductanceSweep(ViSession Vi) { return SendCommand(Vi, "SWRSTART\n"); }

// Step goes out with %ld. The reply's first line lands in Val, cut to BufferSize characters with
// its terminator, and __func__ names this function if Val is null.
VARNEL_API ViStatus Varnel_GetCurrentSweepStepResult(ViSession Vi, ViInt32 Step, ViInt32 BufferSize, ViChar Val[]) {
    return QueryText(Vi, __func__, BufferSize, Val, "SWCRES %ld\n", Step);
}
VARNEL_API ViStatus Varnel_GetPowerSweepStepResult(ViSession Vi, ViInt32 Step, ViInt32 BufferSize, ViChar Val[]) {
    return QueryText(Vi, __func__, BufferSize, Val, "SWPRES %ld\n", Step);
}
VARNEL_API ViStatus Varnel_GetConductanceSweepStepResult(ViSession Vi, ViInt32 Step, ViInt32 BufferSize,
                                                         ViChar Val[]) {
    return QueryText(Vi, __func__, BufferSize, Val, "SWRRES %ld\n", Step);
}
// The verdict line is read the same way, with no step argument.
VARNEL_API ViStatus Varnel_GetCurrentSweepPassFailResult(ViSession Vi, ViInt32 BufferSize, ViChar Val[]) {
    return QueryText(Vi, __func__, BufferSize, Val, "SWCTRES\n");
}
VARNEL_API ViStatus Varnel_GetPowerSweepPassFailResult(ViSession Vi, ViInt32 BufferSize, ViChar Val[]) {
    return QueryText(Vi, __func__, BufferSize, Val, "SWPTRES\n");
}
