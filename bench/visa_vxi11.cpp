// What VXI-11 costs against the raw socket, both through our VISA against
// the same emulator (a child process, pinned with this one when the run is):
//   query/emu-socket  viQueryf(vi, "MV\n", "%lf%*t", &v) on its raw socket
//   query/emu-vxi11   the same query on TCPIP::127.0.0.1::inst0::INSTR
//   write/emu-socket  viPrintf(vi, "CC %0.15lg\n", 2.5) on the raw socket
//   write/emu-vxi11   the same write over VXI-11 (one device_write call each)
// A socket write is one send; a VXI-11 write is a call and its reply, so
// the write figures show the protocol's round trip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "EmulatorChild.h"
#include "visa.h"

namespace {

std::unique_ptr<varnel::test::EmulatorChild> g_emulator;
int g_socketPort = 0;

// Started on first use, stopped at exit.
bool Emulator() {
    if (g_emulator) return !g_emulator->value.empty();
    g_emulator = std::make_unique<varnel::test::EmulatorChild>(
        std::vector<std::string>{"--vxi11", "--vxi11-portmapper-port", "0"}, "portmapper ");
    if (g_emulator->value.empty()) return false;
    setenv("VARNEL_VISA_PORTMAPPER_PORT", g_emulator->value.c_str(), 1);
    g_socketPort = std::atoi(g_emulator->listening.c_str());
    std::atexit([] { g_emulator.reset(); });
    return true;
}

class Session {
public:
    explicit Session(bool vxi11) {
        if (!Emulator() || viOpenDefaultRM(&rm_) < VI_SUCCESS) return;
        const std::string rsrc = vxi11 ? "TCPIP::127.0.0.1::inst0::INSTR"
                                       : "TCPIP::127.0.0.1::" + std::to_string(g_socketPort) + "::SOCKET";
        if (viOpen(rm_, rsrc.c_str(), VI_NO_LOCK, 2000, &vi_) < VI_SUCCESS) vi_ = VI_NULL;
        // As the driver sets up a socket; VXI-11 replies end at END.
        if (vi_ != VI_NULL && !vxi11 &&
            (viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n') < VI_SUCCESS ||
             viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE) < VI_SUCCESS))
            vi_ = VI_NULL;
    }
    ~Session() {
        if (rm_ != VI_NULL) viClose(rm_);
    }
    ViSession Get() const { return vi_; }

private:
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

void Query(benchmark::State& state, bool vxi11) {
    Session s(vxi11);
    if (s.Get() == VI_NULL) {
        state.SkipWithError("viOpen of the emulator failed");
        return;
    }
    ViReal64 v = -1;
    for (auto _ : state) {
        if (viQueryf(s.Get(), "MV\n", "%lf%*t", &v) < VI_SUCCESS) {
            state.SkipWithError("viQueryf failed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void Write(benchmark::State& state, bool vxi11) {
    Session s(vxi11);
    if (s.Get() == VI_NULL) {
        state.SkipWithError("viOpen of the emulator failed");
        return;
    }
    for (auto _ : state) {
        if (viPrintf(s.Get(), "CC %0.15lg\n", 2.5) < VI_SUCCESS) {
            state.SkipWithError("viPrintf failed");
            break;
        }
    }
    ViReal64 v = 0;
    if (!state.error_occurred() && viQueryf(s.Get(), "MV\n", "%lf%*t", &v) < VI_SUCCESS)
        state.SkipWithError("emulator lost");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Query, socket, false)->Name("query/emu-socket")->UseRealTime();
BENCHMARK_CAPTURE(Query, vxi11, true)->Name("query/emu-vxi11")->UseRealTime();
BENCHMARK_CAPTURE(Write, socket, false)->Name("write/emu-socket")->UseRealTime();
BENCHMARK_CAPTURE(Write, vxi11, true)->Name("write/emu-vxi11")->UseRealTime();

}  // namespace
