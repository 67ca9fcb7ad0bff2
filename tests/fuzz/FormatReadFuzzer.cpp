// The VISA scanner with the formats the driver reads replies with, on
// arbitrary replies delivered in arbitrary pieces through the scanner's input
// seam (no socket). Each scan ends with a documented status, writes no
// more than each destination holds, and leaves its input position within
// what was delivered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Format.h"
#include "FuzzInput.h"

namespace {

using varnel::visa::InSource;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Hands out the reply in pieces of the given sizes; then the time-out a
// silent instrument gives.
class PieceSource : public InSource {
public:
    PieceSource(const std::string& reply, std::size_t piece) : reply_(reply), piece_(piece ? piece : 1) {}
    ViStatus Refill() override {
        Check(pos == len);
        if (at_ >= reply_.size()) return VI_ERROR_TMO;
        const std::size_t n = std::min(piece_, reply_.size() - at_);
        std::memcpy(buffer_, reply_.data() + at_, n);
        at_ += n;
        buf = buffer_;
        pos = 0;
        len = n;
        return VI_SUCCESS;
    }

private:
    const std::string& reply_;
    std::size_t piece_;
    std::size_t at_ = 0;
    unsigned char buffer_[256];
};

ViStatus Scan(InSource& in, const char* format, ...) {
    Check(varnel::visa::ValidateReadFormat(format) == VI_SUCCESS);
    va_list args;
    va_start(args, format);
    const ViStatus status = varnel::visa::ScanRead(in, format, &args);
    va_end(args);
    return status;
}

// A destination with guard bytes behind it, which no scan may touch.
struct Text {
    static constexpr std::size_t kGuard = 16;
    char bytes[257 + kGuard];
    Text() { std::memset(bytes, '#', sizeof bytes); }
    bool GuardsIntact(std::size_t size) const {
        for (std::size_t i = size; i < size + kGuard; ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::Input input(data, size);
    const unsigned which = input.Byte() % 7;
    const std::size_t piece = 1 + input.Byte() % 255;
    const bool termChar = (input.Byte() & 1) != 0;
    const ViInt32 textSize = 1 + input.Byte() % 64;  // the caller's buffer for %#[^\n]
    const std::string reply = input.Rest();

    PieceSource in(reply, piece);
    in.termCharEnabled = termChar;
    ViStatus status = VI_SUCCESS;
    ViReal64 real = 0;
    ViInt32 integer = 0;
    Text a, b, c, d;
    switch (which) {
        case 0: status = Scan(in, "%lf%*t", &real); break;
        case 1: status = Scan(in, "%ld%*T", &integer); break;
        case 2: status = Scan(in, "%ld%*t", &integer); break;
        case 3: {
            ViInt32 count = textSize;
            status = Scan(in, "%#[^\n]%*t", &count, a.bytes);
            Check(a.GuardsIntact(static_cast<std::size_t>(textSize)));
            Check(count >= 0 && count <= textSize);
            break;
        }
        case 4:
            status = Scan(in, "QVX %256s %*s %256s%*T", a.bytes, b.bytes);
            Check(a.GuardsIntact(257) && b.GuardsIntact(257));
            break;
        case 5:
            status = Scan(in, "%256[^,],%256[^,],%256[^,],%256[^,]%*T", a.bytes, b.bytes, c.bytes, d.bytes);
            Check(a.GuardsIntact(257) && b.GuardsIntact(257) && c.GuardsIntact(257) && d.GuardsIntact(257));
            break;
        default: {
            // Two values in one call, as a reply with several fields is read.
            status = Scan(in, "%ld,%lf%*t", &integer, &real);
            break;
        }
    }
    Check(status == VI_SUCCESS || status == varnel::visa::kScanMismatch || status == VI_ERROR_TMO);
    Check(in.pos <= in.len);
    return 0;
}
