// The VISA formatter with the formats the driver writes commands with, on
// arbitrary values, into a small sink that drains often: what arrives is the
// text the C library's printf gives for the same format and values.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Format.h"
#include "FuzzInput.h"

namespace {

using varnel::visa::OutSink;

// Aborting turns a failed comparison into a crash the fuzzer reports.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Capacity is 1 to 64, never more than buffer_, so FormatWrite must call Drain in the middle of
// fields; Drain appends what is buffered to out and empties it.
class StringSink : public OutSink {
public:
    explicit StringSink(std::size_t capacity) : OutSink(buffer_, capacity) {}
    ViStatus Drain() override {
        out.append(buf_, len_);
        len_ = 0;
        return VI_SUCCESS;
    }
    std::string out;

private:
    char buffer_[64];
};

// Formats through the sink; the final Drain collects bytes still buffered, which would otherwise
// be missing from the result.
std::string Formatted(std::size_t capacity, const char* format, ...) {
    Check(varnel::visa::ValidateWriteFormat(format) == VI_SUCCESS);
    StringSink sink(capacity);
    va_list args;
    va_start(args, format);
    const ViStatus status = varnel::visa::FormatWrite(sink, format, &args);
    va_end(args);
    Check(status == VI_SUCCESS);
    sink.Drain();
    return sink.out;
}

// The reference text: the first vsnprintf on a copy measures the length, since a va_list cannot be
// reused, and the second writes into the string with size+1 for the terminator the string already
// has room for.
std::string Printf(const char* format, ...) {
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(s.data(), s.size() + 1, format, args);
    va_end(args);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::Input input(data, size);
    // which picks one of five driver formats; capacity is 1 to 64 bytes.
    const unsigned which = input.Byte() % 5;
    const std::size_t capacity = 1 + input.Byte() % 64;
    const double r1 = input.Value<double>(), r2 = input.Value<double>(), r3 = input.Value<double>(),
                 r4 = input.Value<double>();
    const long i1 = input.Value<std::int32_t>(), i2 = input.Value<std::int32_t>(), i3 = input.Value<std::int32_t>(),
               i4 = input.Value<std::int32_t>();
    // At most 300 characters; c_str() below ends the %s argument at any embedded NUL, identically
    // for both sides.
    const std::string token = input.Text(300);
    // VISA's %ld is a ViInt32, C's a long: both take the same values here.
    const ViInt32 v1 = static_cast<ViInt32>(i1), v2 = static_cast<ViInt32>(i2), v3 = static_cast<ViInt32>(i3),
                  v4 = static_cast<ViInt32>(i4);
    switch (which) {
        case 0:
            Check(Formatted(capacity, "LV %0.15lg\n", r1) == Printf("LV %0.15lg\n", r1));
            break;
        case 1:
            Check(Formatted(capacity, "SQU %ld,%ld,%ld,%ld\n", v1, v2, v3, v4) ==
                  Printf("SQU %ld,%ld,%ld,%ld\n", i1, i2, i3, i4));
            break;
        case 2:
            Check(Formatted(capacity, "SWRSET %0.15lg,%0.15lg,%0.15lg,%0.15lg,%ld\n", r1, r2, r3, r4, v1) ==
                  Printf("SWRSET %0.15lg,%0.15lg,%0.15lg,%0.15lg,%ld\n", r1, r2, r3, r4, i1));
            break;
        case 3:
            Check(Formatted(capacity, "SQD %ld,%0.15lg,%0.15lg\n", v1, r1, r2) ==
                  Printf("SQD %ld,%0.15lg,%0.15lg\n", i1, r1, r2));
            break;
        default:
            // A long token overflows even the largest sink several times, exercising Drain during
            // %s.
            Check(Formatted(capacity, "UDO 0,%s\n", token.c_str()) == Printf("UDO 0,%s\n", token.c_str()));
            break;
    }
    return 0;
}
