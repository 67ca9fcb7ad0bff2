// The emulator's instrument: each input line goes to its command parser and
// load model as the server hands it over, at a time that never decreases.
// Every line is accepted, answered with one line, or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Instrument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnel::emulator::Outcome;
    varnel::emulator::InstrumentOptions options;
    varnel::emulator::Instrument instrument(options);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double t = 0;
    std::size_t start = 0;
    for (std::size_t lines = 0; start <= text.size() && lines < 256; ++lines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const Outcome outcome = instrument.Handle(text.substr(start, end - start), t);
        if (outcome.kind == Outcome::Replied && outcome.reply.find('\n') != std::string::npos) std::abort();
        if (outcome.kind == Outcome::Unknown && outcome.reason.empty()) std::abort();
        t += 0.001 * static_cast<double>(lines % 7);
        start = end + 1;
    }
    return 0;
}
